// A connected thread on a fresh headless desktop, and a message recorder, for the window
// system's tests.
#pragma once

#include <gtest/gtest.h>
#include <pm.h>

#include <mutex>
#include <vector>

#include "host/headless/headless_host.h"
#include "pmwin/trace.h"

namespace pm::test {

// Everything the trace hook saw, in order.
class Recorder {
public:
    Recorder() { win::set_trace_hook(&Recorder::hook, this); }
    ~Recorder() { win::set_trace_hook(nullptr, nullptr); }
    std::vector<win::TraceRecord> records() {
        std::lock_guard guard(lock_);
        return records_;
    }
    void clear() {
        std::lock_guard guard(lock_);
        records_.clear();
    }

private:
    static void hook(const win::TraceRecord& record, void* context) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard guard(self->lock_);
        self->records_.push_back(record);
    }
    std::mutex lock_;
    std::vector<win::TraceRecord> records_;
};

// A fresh headless host installed for the test; the thread connected with a queue.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<host::HeadlessHost>();
        desktop = owned.get();
        host::install(std::move(owned));
        hab = WinInitialize(0);
        ASSERT_NE(hab, NULLHANDLE);
        hmq = WinCreateMsgQueue(hab, queue_size);
        ASSERT_NE(hmq, NULLHANDLE);
    }
    void TearDown() override {
        if (hmq) WinDestroyMsgQueue(hmq);
        if (hab) WinTerminate(hab);
    }

    LONG queue_size = 0;
    host::HeadlessHost* desktop = nullptr;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
};

}  // namespace pm::test

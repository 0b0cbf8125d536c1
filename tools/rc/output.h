// What tamrc writes: the generated C++ source that binds the resources, and a dependency
// file in the make format that lists every input, so the build reruns tamrc when any changes.
#pragma once

#include <string>

#include "compiler.h"

namespace rc {

// Defines the table pm_bound_resources and pm_bound_resource_count (see
// platform/pmwin/resources.h), or, given a table name, NAME and NAME_count: a test binds
// the resources of several programs that way and installs each with override_table.
std::string generated_source(const Compilation& compilation, const std::string& script_name,
                             const std::string& table_name = {});

// True for a name that C++ accepts as an identifier.
bool is_identifier(const std::string& name);

std::string dependency_file(const std::string& output, const std::string& script_name,
                            const Compilation& compilation);

}  // namespace rc

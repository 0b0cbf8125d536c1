// A near-empty page for comparison: one canvas, filled once, as soon as the code runs.
#include <emscripten.h>

EM_JS(void, fill_canvas, (), {
    const canvas = document.createElement('canvas');
    canvas.width = 456;
    canvas.height = 240;
    document.body.appendChild(canvas);
    const context = canvas.getContext('2d');
    context.fillStyle = '#fff';
    context.fillRect(0, 0, 456, 240);
    window.tamselRecord = {firstFrame : performance.now()};
});

int main(void) {
    fill_canvas();
    return 0;
}

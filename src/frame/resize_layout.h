#pragma once

// What a window's Resize handler does for a given outer size, and the
// main window's layout. Twips, single precision. Needs no display.
namespace fx {

struct MinimumSize {
    float width;
    float height;
};

constexpr MinimumSize Form1Minimum{7000, 5500};
constexpr MinimumSize Form3Minimum{2000, 1500};

// The WindowState of a minimised and of a maximised window.
constexpr int WindowMinimised = 1;
constexpr int WindowMaximised = 2;

enum class ResizeAction { Stop, SetMinimumWidth, SetMinimumHeight, Layout };

// Minimised: stop. Maximised: laid out at the size the window manager gave,
// which a correction would take back. Otherwise too narrow: the width first;
// then too low; else lay out.
ResizeAction resizeAction(int windowState, float width, float height, MinimumSize minimum);

// Both canvases stand 120 twips down their window's inner area and are the
// window's outer height less 600 twips high. That leaves 75 twips below them
// in the frame the layout was made for (frames of 4 pixels and a caption of
// 19 at 15 twips per pixel), and runs below the window's edge where the
// caption and frames take more than 480 twips: there the canvas keeps those
// 75 twips. `scaleHeight` is the window's inner height.
float canvasHeight(float height, float scaleHeight);

struct Form1Layout {
    float canvasWidth;
    float canvasHeight;
    float controlsLeft;  // the buttons and the thumbnail box
};

// Each difference formed in double precision and narrowed once.
Form1Layout form1Layout(float width, float height, float scaleHeight);

struct Form3Layout {
    float canvasWidth;
    float canvasHeight;
};

Form3Layout form3Layout(float width, float height, float scaleHeight);

}  // namespace fx

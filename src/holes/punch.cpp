#include "holes/punch.h"

#include "holes/hole_rects.h"
#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace fx {

namespace {
HRGN CreateWholeWindowRegion(const MainForm& Form1)
{
    const std::int32_t Wf = TwipsToPixelsRounded(Form1.Width(), TwipsPerPixelX());
    const std::int32_t Hf = TwipsToPixelsRounded(Form1.Height(), TwipsPerPixelY());
    return CreateRectRgn(0, 0, Wf, Hf);
}

HoleMetrics systemMetrics()
{
    return {GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYCAPTION),
            GetSystemMetrics(SM_CYFRAME), GetSystemMetrics(SM_CYEDGE)};
}
}  // namespace

void Command6_Click(MainForm& Form1)
{
    const HRGN R = CreateWholeWindowRegion(Form1);
    HRGN runs = 0;
    try {
        const PictureBox& canvas = Form1.Picture1;
        const std::int16_t H = RoundToInt16(Divide(canvas.ScaleHeight(), TwipsPerPixelY()));
        const auto W = static_cast<float>(Divide(canvas.ScaleWidth(), TwipsPerPixelX()));
        const auto L = static_cast<float>(Divide(canvas.Left(), TwipsPerPixelX()));
        const double T = Divide(canvas.Top(), TwipsPerPixelY());
        const SourceRows pixels = GetPixelRows(canvas.hDC());
        runs = ExtCreateRegion(holeRectangles([&](int y) { return PixelRow(pixels, y); }, W, H, L, T, systemMetrics()));
    } catch (...) {
        // Nothing changes on an error, and the region is not left behind.
        DeleteObject(R);
        throw;
    }
    // Every run's rectangle cut out at once: the scan finds them in bands,
    // which the region takes as they come.
    CombineRgn(R, R, runs, RGN_XOR);
    DeleteObject(runs);
    // A shape the display system cannot take leaves the window as it was, and
    // the user hears why.
    try {
        SetWindowRgn(Form1.hWnd(), R, true);
    } catch (const RuntimeError& e) {
        if (e.number() != ErrorNumber::ShapeTooFragmented)
            throw;
        MsgBox(e.description(), 0, "注意");
    }
}

void Command1_Click(MainForm& Form1)
{
    const HRGN R = CreateWholeWindowRegion(Form1);
    SetWindowRgn(Form1.hWnd(), R, true);
}

}  // namespace fx

/*
 * Constructors append to two file-wide lists and destructors erase from them, so a listed pointer
 * does not outlive its object and DeleteObject can reach each context still holding a pen.
 */
#include "platform/gdi/device_context.h"

#include <algorithm>

namespace fx {

namespace {
std::vector<DeviceContext*> contexts;
std::vector<GdiWindow*> windows;
}  // namespace

DeviceContext::DeviceContext(GdiBox& b, bool s) : box(b), screen(s) { contexts.push_back(this); }
DeviceContext::~DeviceContext() { std::erase(contexts, this); }
const std::vector<DeviceContext*>& DeviceContext::all() { return contexts; }

GdiWindow::GdiWindow() { windows.push_back(this); }
GdiWindow::~GdiWindow() { std::erase(windows, this); }
GdiWindow* GdiWindow::main() { return windows.empty() ? nullptr : windows.front(); }

}  // namespace fx

#pragma once
// The longest the X server took to answer another client: a connection of
// its own polls it every few milliseconds. Shared by the tests and the
// benchmarks; needs only xcb.
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace fx::test {

class StallWatch {
public:
    StallWatch() : c_(xcb_connect(nullptr, nullptr))
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                const auto t0 = std::chrono::steady_clock::now();
                std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                double seen = longest_;
                while (ms > seen && !longest_.compare_exchange_weak(seen, ms)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~StallWatch()
    {
        stop_ = true;
        thread_.join();
        xcb_disconnect(c_);
    }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;
    // The longest answer since the last call, in milliseconds.
    double longest() { return longest_.exchange(0); }

private:
    xcb_connection_t* c_;
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::thread thread_;
};

}  // namespace fx::test

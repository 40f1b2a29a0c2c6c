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
    using Clock = std::chrono::steady_clock;

    StallWatch() : c_(xcb_connect(nullptr, nullptr))
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                asked_ = Clock::now().time_since_epoch().count();
                std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
                const double ms = ageMs(asked_.exchange(0));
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
    // Whether it reached the server: a broken connection answers at once.
    [[nodiscard]] bool connected() const { return xcb_connection_has_error(c_) == 0; }
    // The longest answer since the last call, in milliseconds; a question
    // still unanswered counts for as long as it has waited.
    double longest()
    {
        const double waiting = ageMs(asked_);
        const double answered = longest_.exchange(0);
        return waiting > answered ? waiting : answered;
    }

private:
    static double ageMs(Clock::rep since)
    {
        if (since == 0)
            return 0;
        return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch() - Clock::duration(since))
            .count();
    }

    xcb_connection_t* c_;
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::atomic<Clock::rep> asked_{0};
    std::thread thread_;
};

}  // namespace fx::test

#pragma once
// The longest the X server took to answer another client: a connection of
// its own polls it every few milliseconds. Where the session names the
// server's process (FENESTRIX_X_SERVER_PID), a wait counts for the processor
// time the server spent in it, so that a busy machine, which slows the server
// and the watch alike, is not taken for a stall that a request caused.
// Shared by the tests and the benchmarks; needs only xcb.
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace fx::test {

class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    StallWatch() : c_(xcb_connect(nullptr, nullptr)), stat_(serverStat())
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                askedCpu_ = serverCpuMs();
                asked_ = Clock::now().time_since_epoch().count();
                std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
                const double ms = waitedMs(asked_.exchange(0), askedCpu_);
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
        const double waiting = waitedMs(asked_, askedCpu_);
        const double answered = longest_.exchange(0);
        return waiting > answered ? waiting : answered;
    }

private:
    static std::string serverStat()
    {
        const char* pid = std::getenv("FENESTRIX_X_SERVER_PID");
        return pid && *pid ? std::string("/proc/") + pid + "/stat" : std::string();
    }
    // The server's processor time so far, user and system; negative where
    // it is not known.
    [[nodiscard]] double serverCpuMs() const
    {
        if (stat_.empty())
            return -1;
        std::FILE* f = std::fopen(stat_.c_str(), "r");
        if (!f)
            return -1;
        char line[1024] = {};
        const size_t n = std::fread(line, 1, sizeof line - 1, f);
        std::fclose(f);
        line[n] = '\0';
        // Fields 14 and 15 (utime, stime), counted after the name's closing
        // parenthesis, which may hold spaces.
        const char* at = std::strrchr(line, ')');
        unsigned long user = 0, system = 0;
        if (!at || std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
            return -1;
        return static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // How long a question asked then has waited: the wall time, or the
    // server's processor time over it where that is known.
    double waitedMs(Clock::rep since, double cpuThen) const
    {
        if (since == 0)
            return 0;
        const double wall =
            std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch() - Clock::duration(since)).count();
        const double cpuNow = cpuThen < 0 ? -1 : serverCpuMs();
        return cpuNow < 0 ? wall : std::min(wall, cpuNow - cpuThen);
    }

    xcb_connection_t* c_;
    const std::string stat_;
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::atomic<Clock::rep> asked_{0};
    std::atomic<double> askedCpu_{-1};
    std::thread thread_;
};

}  // namespace fx::test

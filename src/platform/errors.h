#pragma once
#include <stdexcept>
#include <string>

namespace fx {

// The program's run-time error: a number and a Japanese description.
// Handlers that do not handle it leave it to their caller.
class RuntimeError : public std::runtime_error {
public:
    RuntimeError(int number, std::string description);
    explicit RuntimeError(int number);

    [[nodiscard]] int number() const { return number_; }
    [[nodiscard]] const std::string& description() const { return description_; }

private:
    int number_;
    std::string description_;
};

namespace ErrorNumber {
constexpr int Overflow = 6;
constexpr int OutOfMemory = 7;
constexpr int DivisionByZero = 11;
constexpr int FileNotFound = 53;
constexpr int DeviceIo = 57;
constexpr int DiskFull = 61;
constexpr int PermissionDenied = 70;
constexpr int PathAccess = 75;
constexpr int InvalidPropertyValue = 380;
constexpr int InvalidPicture = 481;
// The screen could not be read where only the screen knows what it shows.
constexpr int ScreenUnreadable = 32001;
// The display system could not take a shape of so many pieces.
constexpr int ShapeTooFragmented = 32002;
// The program holding the clipboard did not answer in time.
constexpr int ClipboardSilent = 32003;
}  // namespace ErrorNumber

// The standard description of an error number.
std::string errorDescription(int number);

// The text shown for an error that no handler handled.
std::string unhandledErrorMessage(const RuntimeError& error);

}  // namespace fx

/*
 * Pairs run-time error numbers with Japanese descriptions and builds the text shown for an
 * unhandled error. A RuntimeError made from a number alone takes its description from the switch
 * here; one made with its own text keeps that text in the message.
 */
#include "platform/errors.h"

namespace fx {

// The base class is initialised first, so it copies the description before the member moves it
// away.
RuntimeError::RuntimeError(int number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description))
{
}

RuntimeError::RuntimeError(int number) : RuntimeError(number, errorDescription(number)) {}

std::string errorDescription(int number)
{
    switch (number) {
    case ErrorNumber::Overflow: return "オーバーフローしました。";
    case ErrorNumber::OutOfMemory: return "メモリが不足しています。";
    case ErrorNumber::DivisionByZero: return "0 で除算しました。";
    case ErrorNumber::FileNotFound: return "ファイルが見つかりません。";
    case ErrorNumber::DeviceIo: return "デバイス I/O エラーです。";
    case ErrorNumber::DiskFull: return "ディスクの空き容量が不足しています。";
    case ErrorNumber::PermissionDenied: return "書き込みできません。";
    case ErrorNumber::PathAccess: return "パス名が無効です。";
    case ErrorNumber::InvalidPropertyValue: return "プロパティの値が不正です。";
    case ErrorNumber::InvalidPicture: return "ピクチャが無効です。";
    // ScreenUnreadable and ShapeTooFragmented also end here, so a specific text for them must be
    // passed to the constructor.
    default: return "アプリケーション定義またはオブジェクト定義のエラーです。";
    }
}

std::string unhandledErrorMessage(const RuntimeError& error)
{
    return "実行時エラー '" + std::to_string(error.number()) + "':\n\n" + error.description();
}

}  // namespace fx

/*
 * Splits a drop's address list into lines and turns each into a path or a refusal, in the order
 * given and with duplicates kept. A line passes through three checks, scheme, host and absolute
 * path, and the first that fails decides the message.
 */
#include "platform/ui/dropped_files.h"

#include <algorithm>
#include <cctype>

namespace fx {

namespace {

constexpr const char* LocalFilesOnly = "このコンピューターのファイルをドロップしてください。";

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// %XX becomes its byte; anything else, raw bytes included, stays as it is.
std::string percentDecoded(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text, so a "%4" at the end stays as typed. Decoding is a
        // single pass: "%2541" becomes "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The scheme of an address (letters, digits, + - . after a letter, then a
// colon); empty where the line has none.
std::string schemeOf(const std::string& line)
{
    // The first colon decides: "file:/a:b" gives "file", while "/a:b" gives nothing because it
    // does not start with a letter.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(line[0])))
        return {};
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = line[i];
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return line.substr(0, colon);
}

DroppedName nameOf(const std::string& line, const std::string& hostName)
{
    const std::string scheme = schemeOf(line);
    if (scheme.empty())
        return {{}, "場所の分からない名前 (" + line + ") は開けません。" + LocalFilesOnly};
    if (lowered(scheme) != "file")
        return {{}, "ファイルではないアドレス (" + scheme + ":) は開けません。" + LocalFilesOnly};
    std::string rest = line.substr(scheme.size() + 1);
    if (rest.rfind("//", 0) == 0) {
        // For "//localhost/tmp/a%20b" the slash is at 11, so the host is the 9 characters from 2
        // and the rest is "/tmp/a%20b". With no slash after the host the rest is empty and is
        // refused below.
        const std::size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && lowered(host) != "localhost" && lowered(host) != lowered(hostName))
            return {{}, "ほかのコンピューター (" + host + ") のファイルは開けません。" + LocalFilesOnly};
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    // What follows a query or fragment mark is no part of a file's name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest[0] != '/')
        return {{}, "場所の分からない名前 (" + line + ") は開けません。" + LocalFilesOnly};
    // Decoded only after the cut at ? and #, so a name that holds these marks as %3F or %23 keeps
    // them.
    return {percentDecoded(rest), {}};
}

}  // namespace

std::vector<DroppedName> droppedNames(const std::string& uriList, const std::string& hostName)
{
    std::vector<DroppedName> names;
    std::size_t at = 0;
    while (at < uriList.size()) {
        // Without a last newline, find gives npos and min brings it to the end of the list; at
        // then passes the end and the loop stops.
        const std::size_t end = std::min(uriList.find('\n', at), uriList.size());
        std::string line = uriList.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        names.push_back(nameOf(line, hostName));
    }
    return names;
}

}  // namespace fx

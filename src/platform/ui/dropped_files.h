#pragma once
// The names a drop's address list (text/uri-list) gives, as the files they
// are on this computer; plain text in, no Qt.
#include <string>
#include <vector>

namespace fx {

// One line of the list: a local file's name as its bytes, or why it is none.
struct DroppedName {
    std::string path;
    std::string refusal;  // empty where `path` names a local file
};

// Each address of `uriList` (lines, comments left out). A file: address with
// no host, or with "localhost" or `hostName`, is a local file, its
// percent-encoded bytes decoded as they are; any other host, another scheme
// or a line without one is refused with a Japanese message that says so.
std::vector<DroppedName> droppedNames(const std::string& uriList, const std::string& hostName);

}  // namespace fx

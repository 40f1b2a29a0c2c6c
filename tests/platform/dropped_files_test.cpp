// The names a drop's address list gives: local files by their bytes, and
// every other address refused with a message that says what it is.
#include <gtest/gtest.h>

#include "platform/ui/dropped_files.h"

namespace fx {
namespace {

TEST(DroppedFiles, LocalFilesOpenAndEveryOtherAddressIsRefusedWithItsKind)
{
    const std::string local = "このコンピューターのファイルをドロップしてください。";
    const struct {
        const char* line;
        std::string path;
        std::string refusal;
    } rows[] = {
        {"file:///tmp/x.png", "/tmp/x.png", ""},
        {"file://localhost/tmp/x.png", "/tmp/x.png", ""},
        {"FILE://LocalHost/tmp/x.png", "/tmp/x.png", ""},
        {"file://fenestrix-box/tmp/x.png", "/tmp/x.png", ""},  // the computer's own name
        {"file:/tmp/x.png", "/tmp/x.png", ""},
        // Percent-encoded bytes, テスト in Shift_JIS, and raw ones, kept as bytes.
        {"file:///tmp/%83e%83X%83g.bmp",
         "/tmp/\x83"
         "e\x83X\x83g.bmp",
         ""},
        {"file:///tmp/\x83\x65.bmp", "/tmp/\x83\x65.bmp", ""},
        {"file:///tmp/a%20b%2.png", "/tmp/a b%2.png", ""},
        {"file://otherhost/tmp/x.png", "", "ほかのコンピューター (otherhost) のファイルは開けません。" + local},
        {"http://example.com/x.png", "", "ファイルではないアドレス (http:) は開けません。" + local},
        {"smb://server/share/x.png", "", "ファイルではないアドレス (smb:) は開けません。" + local},
        {"files/good.png", "", "場所の分からない名前 (files/good.png) は開けません。" + local},
        {"/tmp/x.png", "", "場所の分からない名前 (/tmp/x.png) は開けません。" + local},
        {"file:x.png", "", "場所の分からない名前 (file:x.png) は開けません。" + local},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const std::vector<DroppedName> names = droppedNames(std::string(row.line) + "\r\n", "fenestrix-box");
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].path, row.path);
        EXPECT_EQ(names[0].refusal, row.refusal);
    }
}

// Lines end with CR LF or LF alone; comments and empty lines are no names.
TEST(DroppedFiles, EveryLineOfTheListIsOneName)
{
    const std::vector<DroppedName> names =
        droppedNames("# from a file manager\r\nfile:///a.png\r\n\r\nfile:///b.png\nhttp://c/", "box");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].path, "/a.png");
    EXPECT_EQ(names[1].path, "/b.png");
    EXPECT_FALSE(names[2].refusal.empty());
}

}  // namespace
}  // namespace fx

// Saving a picture as a BMP file over whatever is there: the file keeps its
// owner, mode, links and attributes, a full disk or a signal never costs the old content,
// and no temporary file is left; a target that cannot be written, or a file the
// user may not write, raises its error and keeps what was there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/image/picture.h"
#include "support/pictures.h"

namespace fx {
namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;

// A fresh folder under the system's temporary folder, removed afterwards.
struct Folder {
    std::string path;
    Folder()
    {
        std::string name = (fs::temp_directory_path() / "fenestrix-save-XXXXXX").string();
        path = ::mkdtemp(name.data()) ? name : std::string();
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    [[nodiscard]] std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Every name in it, hidden ones included.
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(path))
            all.push_back(entry.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }
};

// A small file system, empty while the test runs: the one the test's session
// mounted for it (FENESTRIX_TEST_SMALL_DISK), or, for root, one mounted here;
// either holds 64 KiB.
struct SmallDisk : Folder {
    bool mounted;
    SmallDisk() : mounted(false)
    {
        if (const char* given = std::getenv("FENESTRIX_TEST_SMALL_DISK")) {
            shared = given;
            mounted = true;
            clear();
        } else {
            mounted = geteuid() == 0 && std::system(("mount -t tmpfs -o size=64k tmpfs " + path).c_str()) == 0;
        }
    }
    ~SmallDisk()
    {
        if (!shared.empty()) {
            clear();
        } else if (mounted) {
            EXPECT_EQ(std::system(("umount " + path).c_str()), 0) << "left mounted: " << path;
        }
    }
    [[nodiscard]] std::string operator/(const std::string& name) const { return where() + "/" + name; }
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(where()))
            all.push_back(entry.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }

private:
    std::string shared;
    [[nodiscard]] std::string where() const { return shared.empty() ? path : shared; }
    void clear() const
    {
        for (const auto& entry : fs::directory_iterator(shared))
            fs::remove_all(entry.path());
    }
};

QByteArray contents(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const std::string& path, const QByteArray& bytes)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The picture as the loader makes it from a BMP file of `image`.
Picture pictureOf(const QImage& image)
{
    const Folder folder;
    image.save(QString::fromStdString(folder / "p.bmp"), "BMP");
    return LoadPicture(folder / "p.bmp");
}

QImage pattern(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) & 0xFF, (y * 13 + seed * 3) & 0xFF, ((x ^ y) + seed * 5) & 0xFF));
    return image;
}

// The error number of the save, 0 for none.
int save(const Picture& picture, const std::string& path)
{
    try {
        SavePicture(picture, path);
        return 0;
    } catch (const RuntimeError& e) {
        return e.number();
    }
}

// The save's error number, run as `uid` in a child process when that is not
// the test's own user.
int saveAs(uid_t uid, const Picture& picture, const std::string& path)
{
    if (uid == geteuid())
        return save(picture, path);
    const pid_t child = fork();
    if (child == 0)
        _exit(setgid(uid) == 0 && setuid(uid) == 0 ? save(picture, path) : 255);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

// The child's status once it ends; after `seconds` it is killed.
int statusWithin(pid_t child, int seconds)
{
    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; ++waited) {
        if (waited == seconds * 100)
            kill(child, SIGKILL);
        usleep(10000);
    }
    return status;
}

// The bytes SavePicture writes for the picture, saved into a fresh file.
QByteArray savedBytes(const Picture& picture, PictureFormat format = PictureFormat::Bmp)
{
    const Folder folder;
    SavePicture(picture, folder / "fresh.bmp", format);
    return contents(folder / "fresh.bmp");
}

// What a folder should hold after a save: the target, and its second link.
std::vector<std::string> targetAndLink(bool linked)
{
    return linked ? std::vector<std::string>{"link.bmp", "picture.bmp"} : std::vector<std::string>{"picture.bmp"};
}

std::uint32_t word(const QByteArray& b, int at)
{
    auto u = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}

TEST(SavePicture, WritesA24BitBottomUpFileAt96Dpi)
{
    // Widths of 3 and 5: rows of 9 and 15 bytes padded to 12 and 16.
    for (const int width : {3, 5, 4}) {
        SCOPED_TRACE(width);
        const QImage image = pattern(width, 2, width);
        const QByteArray b = savedBytes(pictureOf(image));
        const int row = (width * 3 + 3) / 4 * 4;
        ASSERT_EQ(b.size(), 54 + 2 * row);
        EXPECT_EQ(b.left(2), "BM");
        EXPECT_EQ(word(b, 2), static_cast<std::uint32_t>(b.size()));
        EXPECT_EQ(word(b, 10), 54u);
        EXPECT_EQ(word(b, 14), 40u);
        EXPECT_EQ(word(b, 18), static_cast<std::uint32_t>(width));
        EXPECT_EQ(word(b, 22), 2u);  // positive: bottom-up
        EXPECT_EQ(word(b, 26), 1u | (24u << 16));
        EXPECT_EQ(word(b, 30), 0u);
        EXPECT_EQ(word(b, 38), 3780u);
        EXPECT_EQ(word(b, 42), 3780u);
        for (int y = 0; y < 2; ++y) {
            const int stored = 54 + (1 - y) * row;
            for (int x = 0; x < width; ++x) {
                const QRgb c = image.pixel(x, y);
                EXPECT_EQ(static_cast<unsigned char>(b[stored + 3 * x]), qBlue(c)) << x << ", " << y;
                EXPECT_EQ(static_cast<unsigned char>(b[stored + 3 * x + 1]), qGreen(c)) << x << ", " << y;
                EXPECT_EQ(static_cast<unsigned char>(b[stored + 3 * x + 2]), qRed(c)) << x << ", " << y;
            }
            for (int pad = width * 3; pad < row; ++pad)
                EXPECT_EQ(b[stored + pad], '\0');
        }
    }
}

// Who saves over whose file, in what folder. As root the other user is
// nobody; a user alone can only try the rows where every file is theirs.
TEST(SavePicture, AReplacedFileKeepsItsOwnerModeAndLinks)
{
    const bool root = geteuid() == 0;
    const uid_t user = root ? Nobody : geteuid();
    struct Row {
        const char* name;
        mode_t folderMode;
        bool rootsFile;  // the file is root's, else the user's
        mode_t fileMode;
        bool rootSaves;  // else the user saves
        bool hardLinked;
        bool attribute;  // the file has an extended attribute of the user's
        bool sameInode;  // the save must write into the file itself
    } rows[] = {
        {"a folder the user may not change, a file they may write", 0755, true, 0666, false, false, false, true},
        {"a folder the user may not change, their own file", 0555, false, 0644, false, false, false, true},
        {"someone else's file the user may write", 0777, true, 0666, false, false, false, false},
        {"someone else's file in a sticky folder", 01777, true, 0666, false, false, false, false},
        {"root saving over a user's file", 0755, false, 0640, true, false, false, false},
        {"the user's own file of an odd mode", 0777, false, 0604, false, false, false, false},
        {"a file with a second link", 0777, false, 0644, false, true, false, true},
        {"a file with an extended attribute", 0777, false, 0644, false, false, true, false},
    };
    const Picture picture = pictureOf(pattern(40, 30, 1));
    const QByteArray expected = savedBytes(picture);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uid_t owner = row.rootsFile ? 0 : user;
        const gid_t group = row.rootsFile ? 0 : root ? Nobody : getegid();
        const uid_t saver = row.rootSaves ? 0 : user;
        if (!root && (owner != geteuid() || saver != geteuid()))
            continue;
        const Folder folder;
        const std::string target = folder / "picture.bmp";
        writeFile(target, "old contents");
        ASSERT_EQ(chown(target.c_str(), owner, group), 0);
        ASSERT_EQ(chmod(target.c_str(), row.fileMode), 0);
        if (row.hardLinked) {
            ASSERT_EQ(link(target.c_str(), (folder / "link.bmp").c_str()), 0);
        }
        if (row.attribute && setxattr(target.c_str(), "user.origin", "camera", 6, 0) != 0) {
            ASSERT_EQ(errno, ENOTSUP) << "the file system has no user attributes";
            continue;
        }
        ASSERT_EQ(chown(folder.path.c_str(), root ? 0 : geteuid(), root ? 0 : getegid()), 0);
        ASSERT_EQ(chmod(folder.path.c_str(), row.folderMode), 0);
        struct stat before {};
        ASSERT_EQ(stat(target.c_str(), &before), 0);

        EXPECT_EQ(saveAs(saver, picture, target), 0);
        chmod(folder.path.c_str(), 0700);
        struct stat after {};
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        EXPECT_EQ(contents(target), expected);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (row.sameInode) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        if (row.hardLinked) {
            EXPECT_EQ(contents(folder / "link.bmp"), expected);
        }
        if (row.attribute) {
            char value[16] = {};
            EXPECT_EQ(getxattr(target.c_str(), "user.origin", value, sizeof value), 6);
            EXPECT_STREQ(value, "camera");
        }
        EXPECT_EQ(folder.names(), targetAndLink(row.hardLinked));
    }
}

// A full disk fails with 61 and keeps the old file; where the new content
// fits only in place of the old, the save succeeds.
TEST(SavePicture, AFullDiskKeepsTheOldFile)
{
    const Picture picture = pictureOf(pattern(100, 100, 2));  // 30054 bytes
    const QByteArray expected = savedBytes(picture);
    const QByteArray sameSize = savedBytes(pictureOf(pattern(100, 100, 3)));
    // The disk has 16 pages of 4 KiB; the new file needs 8.
    struct Row {
        const char* name;
        QByteArray old;
        int fillerPages;
        int number;
    } rows[] = {{"room for neither", "old contents", 9, ErrorNumber::DiskFull},
                {"room for one copy only", sameSize, 8, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmallDisk disk;
        if (!disk.mounted)
            GTEST_SKIP() << "needs a small file system, which only root can mount";
        const std::string target = disk / "keep.bmp";
        writeFile(target, row.old);
        writeFile(disk / "filler", QByteArray(qsizetype{row.fillerPages} * 4096, 'x'));
        struct stat before {};
        ASSERT_EQ(stat(target.c_str(), &before), 0);
        EXPECT_EQ(save(picture, target), row.number);
        struct stat after {};
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        EXPECT_EQ(contents(target), row.number == 0 ? expected : row.old);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(disk.names(), (std::vector<std::string>{"filler", "keep.bmp"}));
    }
}

// A child saves two pictures in turn over the same file until a signal ends
// it: it dies of that signal, leaves no temporary file, and the file is one
// of the two pictures whole. With a second link the save writes in place.
// SIGKILL cannot wait: on the renamed path it may leave the temporary file,
// named after the target and the program.
TEST(SavePicture, ASignalDuringASaveLeavesAWholeFileAndNoTemporary)
{
    const Picture first = pictureOf(pattern(1200, 900, 4));
    const Picture second = pictureOf(pattern(1200, 900, 5));
    const int polite[] = {SIGTERM, SIGINT, SIGHUP};
    struct Run {
        bool linked;
        PictureFormat format;
        int politeRounds;
        int killedRounds;
    } runs[] = {{false, PictureFormat::Bmp, 48, 16},
                {true, PictureFormat::Bmp, 48, 0},
                {false, PictureFormat::Png, 12, 8},
                {true, PictureFormat::Png, 12, 0}};
    int temporariesLeft = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.linked ? "in place" : "renamed");
        SCOPED_TRACE(run.format == PictureFormat::Png ? "PNG" : "BMP");
        const QByteArray firstBytes = savedBytes(first, run.format);
        const QByteArray secondBytes = savedBytes(second, run.format);
        const Folder folder;
        const std::string target = folder / "picture.bmp";
        SavePicture(first, target, run.format);
        if (run.linked) {
            ASSERT_EQ(link(target.c_str(), (folder / "link.bmp").c_str()), 0);
        }
        for (int round = 0; round < run.politeRounds + run.killedRounds; ++round) {
            const bool killed = round >= run.politeRounds;
            const int number = killed ? SIGKILL : polite[round % 3];
            SCOPED_TRACE(number);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // A shell may have started the suite ignoring some of them.
                for (const int each : polite)
                    std::signal(each, SIG_DFL);
                for (;;) {
                    SavePicture(second, target, run.format);
                    SavePicture(first, target, run.format);
                }
            }
            usleep(static_cast<useconds_t>(5000 + round % 24 * 1700));
            kill(child, number);
            const int status = statusWithin(child, 10);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << status;
            const QByteArray now = contents(target);
            EXPECT_TRUE(now == firstBytes || now == secondBytes) << now.size() << " bytes";
            std::vector<std::string> names = folder.names();
            if (killed && names.size() == 2) {
                EXPECT_TRUE(QString::fromStdString(names.front())
                                .contains(QRegularExpression(R"(^\.picture\.bmp\.fenestrix-\w{6}$)")))
                    << names.front();
                fs::remove(folder / names.front());
                names.erase(names.begin());
                ++temporariesLeft;
            }
            EXPECT_EQ(names, targetAndLink(run.linked));
            if (HasFailure())
                return;
        }
    }
    RecordProperty("temporaries left by SIGKILL", temporariesLeft);
}

// A symbolic link chosen as the target is written through, also where it
// dangles; a link whose target's folder is missing is refused, and nothing
// is written. The link stays a link.
TEST(SavePicture, ALinkIsWrittenThroughAndStaysALink)
{
    const Picture picture = pictureOf(pattern(20, 10, 6));
    const QByteArray expected = savedBytes(picture);
    struct Row {
        const char* name;
        const char* to;  // where the link points, from its own folder
        bool fileThere;
        int number;
        const char* written;  // the file that holds the picture afterwards
    } rows[] = {
        {"to an existing file", "real.bmp", true, 0, "real.bmp"},
        {"to a file not made yet", "real.bmp", false, 0, "real.bmp"},
        {"to a file in a subfolder, by a relative name", "sub/real.bmp", false, 0, "sub/real.bmp"},
        {"to a file in a folder that is missing", "missing/real.bmp", false, ErrorNumber::PathAccess, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Folder folder;
        ASSERT_EQ(mkdir((folder / "sub").c_str(), 0755), 0);
        if (row.fileThere)
            writeFile(folder / row.to, "old contents");
        ASSERT_EQ(symlink(row.to, (folder / "link.bmp").c_str()), 0);
        try {
            SavePicture(picture, folder / "link.bmp");
            EXPECT_EQ(row.number, 0);
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), row.number);
            EXPECT_EQ(e.description(), "リンク先のフォルダーがありません。");
        }
        EXPECT_TRUE(fs::is_symlink(folder / "link.bmp"));
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(folder / "link.bmp", ec), row.to);
        if (row.written) {
            EXPECT_EQ(contents(folder / row.written), expected);
        }
        std::vector<std::string> names = folder.names();
        std::vector<std::string> expectedNames{"link.bmp", "sub"};
        if (row.written && std::string(row.written) == "real.bmp")
            expectedNames.insert(expectedNames.begin() + 1, "real.bmp");
        EXPECT_EQ(names, expectedNames);
    }
}

// A PNG saved from a picture opens as the same pixels; the save keeps the
// file's inode, links and the old content on a full disk as for a BMP.
TEST(SavePicture, APngHoldsThePixelsExactlyAndReplacesLikeABmp)
{
    const QImage image = pattern(37, 23, 7);
    const Picture picture = pictureOf(image);
    const Folder folder;
    const std::string target = folder / "picture.png";
    writeFile(target, "old contents");
    ASSERT_EQ(link(target.c_str(), (folder / "link.png").c_str()), 0);
    SavePicture(picture, target, PictureFormat::Png);
    EXPECT_EQ(contents(target).left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(contents(folder / "link.png"), contents(target));
    const Picture back = LoadPicture(target);
    ASSERT_EQ(back.width(), 37);
    ASSERT_EQ(back.height(), 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const QRgb c = image.pixel(x, y);
            ASSERT_EQ(back.pixel(x, y), RGB(qRed(c), qGreen(c), qBlue(c))) << x << ", " << y;
        }

    SmallDisk disk;
    if (!disk.mounted)
        GTEST_SKIP() << "needs a small file system, which only root can mount";
    writeFile(disk / "keep.png", "old contents");
    writeFile(disk / "filler", QByteArray(qsizetype{15} * 4096, 'x'));
    try {
        SavePicture(pictureOf(pattern(400, 400, 9)), disk / "keep.png", PictureFormat::Png);
        ADD_FAILURE() << "saved on a full disk";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), ErrorNumber::DiskFull);
    }
    EXPECT_EQ(contents(disk / "keep.png"), "old contents");
    EXPECT_EQ(disk.names(), (std::vector<std::string>{"filler", "keep.png"}));
}

// A name that is not valid UTF-8, as an archive made on another system
// leaves it (Shift_JIS), is saved and opened by its bytes.
TEST(SavePicture, ANameInAnotherEncodingIsKeptAsItsBytes)
{
    const Folder folder;
    const std::string name = folder / "\x83\x65\x83\x58\x83\x67.bmp";  // テスト in Shift_JIS
    const QImage image = pattern(9, 7, 10);
    SavePicture(pictureOf(image), name);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"\x83\x65\x83\x58\x83\x67.bmp"}));
    const Picture back = LoadPicture(name);
    ASSERT_EQ(back.width(), 9);
    const QRgb c = image.pixel(4, 3);
    EXPECT_EQ(back.pixel(4, 3), RGB(qRed(c), qGreen(c), qBlue(c)));
}

// A pipe takes the file as it is written, and never holds the save up: with
// no program reading it, or one that stops reading, the save is refused
// with its reason, soon, and nothing else is made beside it.
TEST(SavePicture, APipeTakesTheFileOrIsRefusedWithoutWaiting)
{
    const Folder folder;
    const std::string pipe = folder / "pipe.bmp";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Larger than a pipe holds.
    const QImage image = pattern(300, 300, 10);
    auto refusal = [&] {
        try {
            SavePicture(pictureOf(image), pipe);
        } catch (const RuntimeError& e) {
            return std::pair{e.number(), e.description()};
        }
        return std::pair{0, std::string()};
    };
    EXPECT_EQ(refusal(),
              std::pair(ErrorNumber::DeviceIo, std::string("このパイプを読み出しているプログラムがありません。")));

    // A reader that never reads.
    const int idle = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(idle, 0);
    EXPECT_EQ(refusal(),
              std::pair(ErrorNumber::DeviceIo, std::string("書き込み先が2秒のあいだデータを受け取りません。")));
    ::close(idle);

    // A reader that reads it all gets the whole file.
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        QFile in(QString::fromStdString(pipe));
        QFile out(QString::fromStdString(folder / "read.bmp"));
        _exit(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) && out.write(in.readAll()) > 0 ? 0 : 1);
    }
    // The reader may not have opened the pipe yet.
    std::pair<int, std::string> result{-1, {}};
    for (int i = 0; i < 500; ++i) {
        result = refusal();
        if (result.first == 0 || result.second != "このパイプを読み出しているプログラムがありません。")
            break;
        ::usleep(10'000);
    }
    EXPECT_EQ(result.first, 0) << result.second;
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Picture back = LoadPicture(folder / "read.bmp");
    EXPECT_EQ(back.width(), 300);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"pipe.bmp", "read.bmp"}));
}

TEST(SavePicture, TargetsThatCannotBeWrittenRaiseTheirError)
{
    const std::string dir = test::tempFolder();
    const Picture picture = LoadPicture(test::writePicture(dir, "p.bmp", test::blocks(8, 8, 2), "BMP"));
    struct Row {
        const char* name;
        std::string path;
        int number;
    } rows[] = {{"a folder", dir, ErrorNumber::PathAccess},
                {"a missing folder", dir + "/missing/x.bmp", ErrorNumber::PathAccess},
                {"a full device", "/dev/full", ErrorNumber::DiskFull},
                {"an empty name", "", ErrorNumber::PathAccess}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            SavePicture(picture, row.path);
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), row.number);
        }
    }
    EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden), QStringList{"p.bmp"});
    try {
        SavePicture(Picture(), dir + "/empty.bmp");
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 380);
    }
}

// Saving over a file the user may not write fails with 70 and leaves it
// alone, although the folder would allow replacing it. Root may write any
// file, so as root the save runs in a child process as another user.
TEST(SavePicture, AFileTheUserMayNotWriteIsKept)
{
    const std::string dir = test::tempFolder();
    const Picture picture = LoadPicture(test::writePicture(dir, "p.bmp", test::blocks(8, 8, 2), "BMP"));
    const std::string target = dir + "/theirs.bmp";
    {
        QFile f(QString::fromStdString(target));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("their picture");
    }
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    auto saveAndReport = [&] {
        try {
            SavePicture(picture, target);
            return 0;
        } catch (const RuntimeError& e) {
            return e.number();
        }
    };
    int number = 0;
    if (geteuid() == 0) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(setgid(65534) == 0 && setuid(65534) == 0 ? saveAndReport() : 1);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        number = WEXITSTATUS(status);
    } else {
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        number = saveAndReport();
    }
    EXPECT_EQ(number, ErrorNumber::PermissionDenied);
    QFile f(QString::fromStdString(target));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "their picture");
    EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"p.bmp", "theirs.bmp"}));
}

}  // namespace
}  // namespace fx

// The Windows file system as the executable writes to it, run under wine:
// errors in the Linux executable's words with paths as typed, destinations
// that name nothing refused, files rewritten whole, letter case folded as
// NTFS folds it, and no file or directory reached twice by two names.
#include "extract/output.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testutil/archives.h"
#include "text/utf16.h"

namespace fenu {
namespace {

using testing::TarBuilder;

std::wstring wide(std::string_view utf8) {
  const std::u16string units = text::to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view units) {
  return text::to_utf8(std::u16string(units.begin(), units.end()));
}

void remove_tree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// A fresh directory in the temporary directory, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    for (unsigned n = GetTickCount();; n++) {
      path_ = std::wstring(base) + L"fenu-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(n);
      if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    }
  }
  ~TempDir() { remove_tree(path_); }
  std::string path() const { return narrow(path_); }
  std::string operator/(std::string_view name) const {
    return narrow(path_) + "\\" + std::string(name);
  }

 private:
  std::wstring path_;
};

std::string read_file(const std::string& path) {
  const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(cannot open " + path + ")";
  std::string out;
  char buffer[4096];
  DWORD n;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  CloseHandle(file);
  return out;
}

void write_file(const std::string& path, std::string_view content) {
  const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD n;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &n, nullptr);
  CloseHandle(file);
}

bool make_directory(const std::string& path) {
  return CreateDirectoryW(wide(path).c_str(), nullptr) != 0;
}

// Every path below `root`, relative to it, sorted; directories end in "\\".
void list_tree(const std::wstring& root, const std::wstring& below, std::vector<std::string>& out) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((root + below + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.push_back(narrow(below + name + L"\\"));
      list_tree(root, below + name + L"\\", out);
    } else {
      out.push_back(narrow(below + name));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

std::vector<std::string> list_tree(const std::string& root) {
  std::vector<std::string> out;
  list_tree(wide(root) + L"\\", L"", out);
  std::sort(out.begin(), out.end());
  return out;
}

// The current directory, for destinations typed relative to it: `dir`
// while this lives.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    wchar_t old[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old);
    old_ = old;
    SetCurrentDirectoryW(wide(dir).c_str());
  }
  ~InDirectory() { SetCurrentDirectoryW(old_.c_str()); }

 private:
  std::wstring old_;
};

Result<> extract_tar(const TarBuilder& tar, const std::string& destination) {
  return testing::extract_bytes(testing::gzip(tar.bytes() + std::string(1024, '\0')), destination);
}

std::string with_destination(std::string message, const std::string& destination) {
  message.replace(message.find("DEST"), 4, destination);
  return message;
}

TEST(WindowsOutput, FileSystemFaults) {
  const struct {
    const char* what;
    void (*prepare)(const std::string& dest);
    TarBuilder tar;
    const char* message;  // "DEST" stands for the destination
  } cases[] = {
      {"a file where a directory is needed",
       [](const std::string& d) { make_directory(d), write_file(d + "\\a", ""); },
       TarBuilder().file("a/b/c", "x"), "mkdir DEST\\a: not a directory"},
      {"a file where a directory entry goes",
       [](const std::string& d) { make_directory(d), write_file(d + "\\a", ""); },
       TarBuilder().dir("a/"), "mkdir DEST\\a: not a directory"},
      {"a file deeper where a directory entry goes",
       [](const std::string& d) { make_directory(d), write_file(d + "\\a", ""); },
       TarBuilder().dir("a/b/c/"), "mkdir DEST\\a: not a directory"},
      {"a directory where a file goes",
       [](const std::string& d) { make_directory(d), make_directory(d + "\\f"); },
       TarBuilder().file("f", "x"), "open DEST\\f: is a directory"},
      {"the destination is a regular file", [](const std::string& d) { write_file(d, ""); },
       TarBuilder().file("f", "x"), "mkdir DEST: not a directory"},
      {"the destination is a regular file, first member a directory",
       [](const std::string& d) { write_file(d, ""); }, TarBuilder().dir("d/"),
       "mkdir DEST: not a directory"},
      {"a directory where a link goes",
       [](const std::string& d) { make_directory(d), make_directory(d + "\\l"); },
       TarBuilder().entry({.name = "l", .type = '2', .linkname = "x"}),
       "open DEST\\l: is a directory"},
  };
  for (const auto& c : cases) {
    TempDir sandbox;
    const std::string dest = sandbox / "dest";
    c.prepare(dest);
    auto r = extract_tar(c.tar, dest);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, with_destination(c.message, dest)) << c.what;
  }
}

// Every path in a message is the destination as typed, then the member's
// part, as the Linux executable shows them: the destination's own
// ancestors too, by the text that names them, \\?\ kept.
TEST(WindowsOutput, MessagesNameTheDestinationAsTyped) {
  TempDir sandbox;
  write_file(sandbox / "afile", "");
  const InDirectory in(sandbox.path());
  const std::string verbatim = "\\\\?\\" + sandbox.path();
  const struct {
    std::string destination;
    TarBuilder tar;
    std::string message;
  } cases[] = {
      {"afile\\b\\c", TarBuilder().file("f", "x"), "mkdir afile: not a directory"},
      {"afile/b", TarBuilder().dir("d/"), "mkdir afile: not a directory"},
      {"x\\..\\afile\\b", TarBuilder().file("f", "x"), "mkdir x\\..\\afile: not a directory"},
      // Drive C's current directory: nothing between it and the name.
      {"C:", TarBuilder().file("afile/x", "x"), "mkdir C:afile: not a directory"},
      {verbatim + "\\afile\\b", TarBuilder().file("f", "x"),
       "mkdir " + verbatim + "\\afile: not a directory"},
      // \\?\UNC\ in any letter case is a share, not a drive named "unc".
      {"\\\\?\\unc\\fenu-no-such-host\\share\\x", TarBuilder().file("f", "x"),
       "mkdir \\\\?\\unc\\fenu-no-such-host\\share\\x: no such file or directory"},
      // The destination itself as typed, a trailing slash kept.
      {"afile/", TarBuilder().file("f", "x"), "mkdir afile/: not a directory"},
      // Below it, the name's elements with backslashes, as Windows shows a
      // path; with slashes only after a destination typed with them alone.
      {"x\\y", TarBuilder().file("afile", "x").file("afile/b/c", "x"),
       "mkdir x\\y\\afile: not a directory"},
      {"x/y", TarBuilder().file("afile", "x").file("afile/b/c", "x"),
       "mkdir x/y/afile: not a directory"},
  };
  for (const auto& c : cases) {
    auto r = extract_tar(c.tar, c.destination);
    ASSERT_FALSE(r) << c.destination;
    EXPECT_EQ(r.error().message, c.message) << c.destination;
  }
}

// A destination that names no directory that could be made, or that is not
// UTF-16, is refused as such before anything is made anywhere.
TEST(WindowsOutput, DestinationsThatNameNothingAreRefused) {
  const struct {
    std::string destination;
    const char* message;
  } cases[] = {
      {"\\\\?\\", "mkdir \\\\?\\: invalid argument"},
      {"\\\\.", "mkdir \\\\.: invalid argument"},
      {"\\\\?\\UNC\\\\", "mkdir \\\\?\\UNC\\\\: invalid argument"},
      {"///", "mkdir ///: invalid argument"},
      // A lone surrogate, which a command line can hold: shown escaped.
      {"a\xed\xa0\x80"
       "b",
       "mkdir a\\ud800b: invalid argument"},
      // Devices, wherever they stand and whatever follows them: Windows
      // opens the device, and nothing can be made in it.
      {"nul", "mkdir nul: invalid argument"},
      {"con", "mkdir con: invalid argument"},
      {"CONIN$", "mkdir CONIN$: invalid argument"},
      {"lpt1.txt", "mkdir lpt1.txt: invalid argument"},
      {"dd\\nul", "mkdir dd\\nul: invalid argument"},
      {"aux\\dd", "mkdir aux\\dd: invalid argument"},
      {"\\\\.\\nul", "mkdir \\\\.\\nul: invalid argument"},
      {"dd/nul", "mkdir dd/nul: invalid argument"},  // at the end of a longer path
      // A share needs its host and its share.
      {"\\\\?\\UNC\\host", "mkdir \\\\?\\UNC\\host: invalid argument"},
      // Volumes, not directories: the drive's root is \\?\Q:\, the volume
      // device \\?\Q: (wine's Z: is its "/"); and other devices.
      {"\\\\?\\Z:", "mkdir \\\\?\\Z:: invalid argument"},
      {"\\\\.\\Z:", "mkdir \\\\.\\Z:: invalid argument"},
      {"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}",
       "mkdir \\\\?\\Volume{00000000-0000-0000-0000-000000000000}: invalid argument"},
      {"\\\\?\\GLOBALROOT\\Device\\Null",
       "mkdir \\\\?\\GLOBALROOT\\Device\\Null: invalid argument"},
      {"\\\\.\\PhysicalDrive0", "mkdir \\\\.\\PhysicalDrive0: invalid argument"},
  };
  for (const auto& c : cases) {
    TempDir sandbox;
    const InDirectory in(sandbox.path());
    auto r = extract_tar(TarBuilder().dir("d/").file("d/f", "x"), c.destination);
    ASSERT_FALSE(r) << c.destination;
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(list_tree(sandbox.path()), std::vector<std::string>{}) << c.destination;
  }
  // A \\?\ path is taken as given: a "." or ".." in it is refused, not made
  // as a directory of that name, and nothing above it is made either.
  for (const char* dots : {"\\dd\\..\\ee", "\\dd\\.\\ee", "\\..", "\\dd\\nul"}) {
    TempDir sandbox;
    const std::string destination = "\\\\?\\" + sandbox.path() + dots;
    auto r = extract_tar(TarBuilder().file("f", "x"), destination);
    ASSERT_FALSE(r) << destination;
    EXPECT_EQ(r.error().message, "mkdir " + destination + ": invalid argument");
    EXPECT_EQ(list_tree(sandbox.path()), std::vector<std::string>{}) << destination;
  }
}

// A device path typed as one (\\.\C:\...) names the directory on the
// drive, as \\?\ does, not a share.
TEST(WindowsOutput, DevicePathsAreTheirDirectories) {
  TempDir sandbox;
  const std::string destination = "\\\\.\\" + sandbox.path() + "\\dest";
  ASSERT_TRUE(extract_tar(TarBuilder().file("f", "by the device path"), destination));
  EXPECT_EQ(read_file(sandbox / "dest\\f"), "by the device path");
}

// A payload with no member makes the destination all the same: a run that
// says it wrote the tree leaves it there, empty.
TEST(WindowsOutput, AnEmptyTreeIsAnEmptyDirectory) {
  TempDir sandbox;
  const std::string dest = sandbox / "a\\b";
  ASSERT_TRUE(extract_tar(TarBuilder(), dest));
  EXPECT_EQ(list_tree(sandbox.path()), (std::vector<std::string>{"a\\", "a\\b\\"}));
}

// A read-only file cannot be written: it says "permission denied", as the
// system does, not "is a directory" (what it says for a directory in the
// way, which the system reports alike; and the errors' own table, since
// wine run as root writes a read-only file, and never refuses a file
// another process holds).
TEST(WindowsOutput, ReadOnlyFilesAreNotDirectories) {
  TempDir sandbox;
  const std::string dest = sandbox / "dest";
  ASSERT_TRUE(make_directory(dest));
  write_file(dest + "\\read-only", "read-only");
  SetFileAttributesW(wide(dest + "\\read-only").c_str(), FILE_ATTRIBUTE_READONLY);
  const HANDLE writable = CreateFileW(wide(dest + "\\read-only").c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  if (writable != INVALID_HANDLE_VALUE) {
    CloseHandle(writable);
    SetFileAttributesW(wide(dest + "\\read-only").c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system lets this user write a read-only file (wine run as root)";
  }
  auto r = extract_tar(TarBuilder().file("read-only", "x"), dest);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "open " + dest + "\\read-only: permission denied");
  EXPECT_EQ(read_file(dest + "\\read-only"), "read-only");
  SetFileAttributesW(wide(dest + "\\read-only").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The longest path the system takes is 32,767 units: one that long is
// written (or tried, until the system says why not), one longer is refused
// by its length before anything is made for it.
TEST(WindowsOutput, PathsUpToTheSystemsLongest) {
  for (const size_t over : {0, 1}) {
    TempDir sandbox;
    const std::string dest = sandbox / "dest";
    // \\?\, the destination, a separator, then elements of 100 units.
    const size_t length = 4 + wide(dest).size() + 1;
    std::string name;
    while (length + name.size() + 101 < 32767) name += std::string(100, 'd') + "/";
    name += std::string(32767 - length - name.size() + over, 'f');
    ASSERT_EQ(length + name.size(), 32767 + over);
    auto r = extract_tar(TarBuilder().pax(payload::pax_record("path", name)).file("f", "x"), dest);
    if (over) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message.substr(r.error().message.size() - 20), ": file name too long");
      EXPECT_EQ(list_tree(sandbox.path()), std::vector<std::string>{});
    } else {
      EXPECT_FALSE(list_tree(sandbox.path()).empty()) << (r ? "" : r.error().message);
    }
  }
}

// Right under a drive's root, \\?\Q:\ (7 units, the separator after Q:
// counted once), a name of 32,760 units is the longest: tried (on a drive
// that does not exist, which the system then says), where one unit more is
// refused by its length before anything is tried.
TEST(WindowsOutput, TheLongestPathUnderADrivesRoot) {
  std::string name;
  while (name.size() + 101 < 32760) name += std::string(100, 'd') + "/";
  name += std::string(32760 - name.size(), 'f');
  for (const char* root : {"Q:\\", "\\\\?\\Q:\\"}) {
    auto r = extract_tar(TarBuilder().pax(payload::pax_record("path", name)).file("f", "x"), root);
    ASSERT_FALSE(r) << root;
    EXPECT_EQ(r.error().message.substr(r.error().message.size() - 27),
              ": no such file or directory")
        << root;
    r = extract_tar(TarBuilder().pax(payload::pax_record("path", name + "f")).file("f", "x"), root);
    ASSERT_FALSE(r) << root;
    std::string shown = name;  // with backslashes, as Windows shows a path
    std::replace(shown.begin(), shown.end(), '/', '\\');
    EXPECT_EQ(r.error().message, "open " + std::string(root) + shown + "f: file name too long");
  }
}

// A drive's root as the destination: files land in it, not beside it.
TEST(WindowsOutput, IntoADrivesRoot) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::string drive = narrow(std::wstring_view(temp, 3));  // "C:\"
  const std::string name = "fenu-root-test-" + std::to_string(GetCurrentProcessId());
  for (const std::string& destination : {drive, "\\\\?\\" + drive}) {
    ASSERT_TRUE(extract_tar(TarBuilder().file(name, "in the root"), destination)) << destination;
    EXPECT_EQ(read_file(drive + name), "in the root") << destination;
    DeleteFileW(wide(drive + name).c_str());
  }
}

// A member that reaches a file an earlier member wrote under a name no
// name rule sees (a hard link the destination holds) is refused by which
// file it is, naming both; the first keeps what it was given.
TEST(WindowsOutput, NoFileIsReachedTwiceByWhichItIs) {
  TempDir sandbox;
  const std::string dest = sandbox / "dest";
  ASSERT_TRUE(make_directory(dest));
  write_file(dest + "\\first", "old");
  if (!CreateHardLinkW(wide(dest + "\\second").c_str(), wide(dest + "\\first").c_str(), nullptr))
    GTEST_SKIP() << "this file system makes no hard links";
  auto r = extract_tar(TarBuilder().file("first", "FIRST").file("second", "SECOND"), dest);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            R"(archive path "second" is another name for "first", written before: both would be )"
            "one file here");
  EXPECT_EQ(read_file(dest + "\\first"), "FIRST");
}

// A file the destination holds under another letter case is the member's
// file, as Windows opens it: rewritten, under its own name, not a second
// file beside it (wine's directory on Linux would hold both).
TEST(WindowsOutput, AFileThereInAnotherCaseIsTheMembers) {
  TempDir sandbox;
  const std::string dest = sandbox / "dest";
  ASSERT_TRUE(make_directory(dest));
  write_file(dest + "\\Readme", "the user's");
  ASSERT_TRUE(extract_tar(TarBuilder().file("README", "the member's"), dest));
  EXPECT_EQ(list_tree(dest), std::vector<std::string>{"Readme"});
  EXPECT_EQ(read_file(dest + "\\Readme"), "the member's");
}

// Every handle a run opens is closed by its end: a tree of many
// directories, each entered to write its files, leaves none open. Handles
// are counted one by one (GetHandleInformation on each value the system
// hands out), which wine answers where it does not count them itself.
DWORD open_handles() {
  DWORD count = 0;
  for (uintptr_t value = 4; value < 4 * 8192; value += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) count++;
  }
  return count;
}

TEST(WindowsOutput, HandlesAreClosed) {
  TempDir sandbox;
  TarBuilder tar;
  for (int i = 0; i < 40; i++) {
    const std::string dir = "d" + std::to_string(i) + "/e/";
    tar.dir(dir).file(dir + "a", "a").file(dir + "b", "b");
  }
  const DWORD before = open_handles();
  // The count sees a handle opened.
  const HANDLE probe = CreateFileW(wide(sandbox.path()).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  ASSERT_EQ(open_handles(), before + 1);
  CloseHandle(probe);
  ASSERT_TRUE(extract_tar(tar, sandbox / "dest"));
  EXPECT_EQ(open_handles(), before) << "after one run";
  ASSERT_TRUE(extract_tar(tar, sandbox / "again"));
  EXPECT_EQ(open_handles(), before) << "after two";
}

// A second run rewrites each file whole: one that grew since keeps nothing
// of its old tail.
TEST(WindowsOutput, ExistingFilesAreRewrittenWhole) {
  TempDir sandbox;
  const std::string dest = sandbox / "dest";
  const auto tar = TarBuilder().dir("d/").file("d/f", "original\n");
  ASSERT_TRUE(extract_tar(tar, dest));
  write_file(dest + "\\d\\f", "changed by the user, and longer than before\n");
  ASSERT_TRUE(extract_tar(tar, dest));
  EXPECT_EQ(read_file(dest + "\\d\\f"), "original\n");
}

// A symbolic link is a file holding its target exactly, as git writes one
// where links are not made: a second run rewrites it whole; the rules for
// links are Linux's, and nothing is written through one.
TEST(WindowsOutput, LinksAreFilesHoldingTheirTargets) {
  TempDir sandbox;
  const std::string dest = sandbox / "dest";
  const std::string deep = std::string(300, 'd') + "/" + std::string(300, 'e') + "/x";
  const auto tar = TarBuilder()
                       .file("README.md", "read me\n")
                       .entry({.name = "README", .type = '2', .linkname = "README.md"})
                       .entry({.name = "a/b/x.sql", .type = '2', .linkname = "../../x.sql"})
                       .pax(payload::pax_record("linkpath", deep))
                       .entry({.name = "long", .type = '2', .linkname = "short"});
  ASSERT_TRUE(extract_tar(tar, dest));
  write_file(dest + "\\README", "changed by the user, and longer than before\n");
  ASSERT_TRUE(extract_tar(tar, dest));
  EXPECT_EQ(read_file(dest + "\\README"), "README.md");
  EXPECT_EQ(read_file(dest + "\\a\\b\\x.sql"), "../../x.sql");
  EXPECT_EQ(read_file(dest + "\\long"), deep);
  EXPECT_EQ(list_tree(dest), (std::vector<std::string>{"README", "README.md", "a\\", "a\\b\\",
                                                       "a\\b\\x.sql", "long"}));
  const struct {
    TarBuilder tar;
    const char* message;
  } refused[] = {
      {TarBuilder().entry({.name = "l", .type = '2', .linkname = "/etc"}),
       R"(unsafe symbolic link "l" -> "/etc": an absolute target)"},
      {TarBuilder().entry({.name = "l", .type = '2', .linkname = "."}).file("l/f", "x"),
       R"(archive path "l/f" is under the symbolic link "l", written before: it would be )"
       R"(written through the link)"},
      {TarBuilder().entry({.name = "l", .type = '2', .linkname = "x"}).file("L", "x"),
       R"(archive path "L" differs only in letter case from "l", written before: both would be )"
       R"(one file here)"},
  };
  for (const auto& c : refused) {
    TempDir other;
    auto r = extract_tar(c.tar, other / "dest");
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
}

// NTFS compares names one UTF-16 unit at a time with its upper-case table:
// letters of the Basic Multilingual Plane fold, those beyond it do not.
TEST(WindowsOutput, LetterCaseAsNtfsFoldsIt) {
  const struct {
    const char* first;
    const char* second;
    bool one_file;
  } cases[] = {
      {"readme", "README", true},
      {"caf\xc3\xa9", "CAF\xc3\x89", true},                 // é and É
      {"\xce\xb1\xce\xb2", "\xce\x91\xce\x92", true},       // αβ and ΑΒ
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", false},      // U+10428 and U+10400
      {"x\xf0\x90\x90\xa8y", "X\xf0\x90\x90\x80Y", false},  // only the ASCII letters fold
  };
  for (const auto& c : cases) {
    TempDir sandbox;
    auto r = extract_tar(TarBuilder().file(c.first, "1").file(c.second, "2"), sandbox / "dest");
    EXPECT_EQ(!r, c.one_file) << c.first << " and " << c.second;
    if (c.one_file && !r) {
      EXPECT_EQ(r.error().message, "archive path \"" + std::string(c.second) +
                                       "\" differs only in letter case from \"" + c.first +
                                       "\", written before: both would be one file here");
    }
  }
}

// What the system calls a file's short (8.3) name, if it gives it one: asked
// of the file's own directory entry, not of every element of its path (the
// temporary directory, which parallel tests change, included).
std::string short_name(const std::string& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wide(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "";
  FindClose(search);
  return narrow(found.cAlternateFileName);
}

// A member named as the short name the system gave an earlier member's file
// or directory, or reaching either through a directory's short name, would
// be that file or directory: refused, naming both, and nothing is written
// for it; the first keeps its content. The short names are the ones the
// system gives, asked of it; the name rules refuse each before the system
// is asked which file it reaches (which the next test sees).
TEST(WindowsOutput, NoFileIsReachedTwice) {
  TempDir probe;
  ASSERT_TRUE(extract_tar(TarBuilder()
                              .file("longfilename.txt", "x")
                              .dir("verylongdirectoryname/")
                              .dir("verylongdirectoryname/innerlongdirectory/"),
                          probe / "dest"));
  const std::string file = short_name(probe / "dest\\longfilename.txt");
  const std::string dir = short_name(probe / "dest\\verylongdirectoryname");
  const std::string inner = short_name(probe / "dest\\verylongdirectoryname\\innerlongdirectory");
  if (file.empty() || file == "longfilename.txt" || dir.empty() || inner.empty())
    GTEST_SKIP() << "this file system gives no short names";
  const struct {
    const char* what;
    TarBuilder tar;
    std::string message;
    const char* kept;  // the first member's file, with what it must still hold
  } cases[] = {
      {"a file by its short name",
       TarBuilder().file("longfilename.txt", "FIRST").file(file, "SECOND"),
       "archive path \"" + file +
           "\" has the form of a short (8.3) name that Windows may give \"longfilename.txt\", "
           "written before in its directory: "
           "both could be one file here",
       "longfilename.txt"},
      {"a file through its directory's short name",
       TarBuilder().file("verylongdirectoryname/x", "FIRST").file(dir + "/x", "SECOND"),
       "archive path \"" + dir +
           "/x\" has the form of a short (8.3) name that Windows may give "
           "\"verylongdirectoryname\", written "
           "before in its directory: both could be one file here",
       "verylongdirectoryname\\x"},
      {"another file through its directory's short name",
       TarBuilder().file("verylongdirectoryname/a.txt", "FIRST").file(dir + "/b.txt", "SECOND"),
       "archive path \"" + dir +
           "/b.txt\" has the form of a short (8.3) name that Windows may give "
           "\"verylongdirectoryname\", written "
           "before in its directory: both could be one file here",
       "verylongdirectoryname\\a.txt"},
      {"the same, after the directory's own member",
       TarBuilder()
           .dir("verylongdirectoryname/")
           .file("verylongdirectoryname/a.txt", "FIRST")
           .file(dir + "/b.txt", "SECOND"),
       "archive path \"" + dir +
           "/b.txt\" has the form of a short (8.3) name that Windows may give "
           "\"verylongdirectoryname\", written "
           "before in its directory: both could be one file here",
       "verylongdirectoryname\\a.txt"},
      {"a file through a short name two levels down",
       TarBuilder()
           .file("verylongdirectoryname/innerlongdirectory/a.txt", "FIRST")
           .file("verylongdirectoryname/" + inner + "/deeper/b.txt", "SECOND"),
       "archive path \"verylongdirectoryname/" + inner +
           "/deeper/b.txt\" has the form of a short (8.3) name that Windows may give "
           "\"verylongdirectoryname/innerlongdirectory\", "
           "written before in its directory: both could be one file here",
       "verylongdirectoryname\\innerlongdirectory\\a.txt"},
      {"a directory by its short name",
       TarBuilder()
           .dir("verylongdirectoryname/")
           .file("verylongdirectoryname/x", "FIRST")
           .dir(dir + "/"),
       "archive path \"" + dir +
           "/\" has the form of a short (8.3) name that Windows may give "
           "\"verylongdirectoryname\", written "
           "before in its directory: both could be one file here",
       "verylongdirectoryname\\x"},
  };
  for (const auto& c : cases) {
    TempDir sandbox;
    const std::string dest = sandbox / "dest";
    auto r = extract_tar(c.tar, dest);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
    EXPECT_EQ(read_file(dest + "\\" + c.kept), "FIRST") << c.what;
    // Nothing of the second member is there, under either name.
    for (const auto& path : list_tree(dest))
      EXPECT_TRUE(path.find("b.txt") == std::string::npos &&
                  path.find("deeper") == std::string::npos)
          << c.what << ": " << path;
  }
  // The same name twice is the same member written again, as on Linux.
  TempDir again;
  EXPECT_TRUE(
      extract_tar(TarBuilder().file("a", "1").dir("d/").file("a", "2").dir("d/"), again / "dest"));
  EXPECT_EQ(read_file(again / "dest\\a"), "2");
}

}  // namespace
}  // namespace fenu

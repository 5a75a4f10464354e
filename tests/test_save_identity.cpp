// Saving over real files, as root and as another user, on tmpfs, ext4 and btrfs: the
// file keeps its owner, group, mode, extended attributes and other names, a file
// the saver may not write is refused, and neither a kill nor a size limit leaves a
// trace behind or an old byte changed.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/fs.h>  // FS_IOC_SETFLAGS; its BLOCK_SIZE is not ours
#undef BLOCK_SIZE
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "puzzle/puzzle.h"
#include "sound/sound.h"
#include "state/state.h"
#include "support/file_kind.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/held_sound.h"
#include "support/isolation.h"
#include "support/program_test.h"

namespace fs = std::filesystem;

// Saves over prepared files inside forked children and collects whatever differs from what was
// wanted as plain text. A parameterized test mounts one file system, then takes each entry of a
// case table through the same steps: make the files as root, save as the chosen user in a further
// process, check the outcome as root, clean up. Set-up failures gather in one global string that
// is emptied before each case. A child that found nothing exits with 0, which is what the outer
// test demands. A separate test at the end watches the mode of a newly made file under a system
// call filter.
void PrintTo(const Saver& saver, std::ostream* os) { *os << NameOf(saver); }
// gtest finds PrintTo through the namespace of the argument's type, so both overloads stand
// outside the unnamed namespace. The parameter fs hides the namespace alias of the same name here.
void PrintTo(FileSystem fs, std::ostream* os) { *os << NameOf(fs); }

namespace {

// 544 bytes, a 44-byte header and 500 samples of one byte. It stays under kSizeLimit, so only the
// new content can run into the limit.
const Bytes kOld = MakeWav(11025, 1, 8, 500);
const Bytes kNew = MakeWav(22050, 2, 16, 10000);  // 40044 bytes: past the size limit below
// EachCase puts these two texts into the edit fields, and Saved builds the expected puzzle from
// them, so both sides must use the same constants.
const char kTitle[] = "NEW TITLE";
const char kQuote[] = "NEW QUOTE";
constexpr rlim_t kSizeLimit = 10000;
constexpr uid_t kOtherUser = 1234;  // named in the ACLs

// The bytes a successful save must leave, compared whole by ExpectSaved.
Bytes Saved(FileKind kind) { return kind == FileKind::Wav ? kNew : PuzzleBytes(kTitle, kQuote, kNew); }

// A POSIX ACL as the kernel keeps it in system.posix_acl_access: a version, then
// (tag, permissions, id) entries in order.
std::string Acl(const std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>& entries)
{
    // Each number is appended lowest byte first, whatever the machine's own order. The version 2
    // becomes 02 00 00 00, and an entry (0x10, 4, kNoId) becomes 10 00 04 00 FF FF FF FF. Five
    // entries therefore make 4 + 5 * 8 = 44 bytes.
    std::string acl;
    auto put = [&acl](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) acl += static_cast<char>(v >> (8 * i));
    };
    put(2, 4);
    for (const auto& [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return acl;
}
// The tags rise in the order the kernel wants the entries in. An ACL with a kUser entry must also
// have a kMask entry, or setting it fails.
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
// Stands in the id of entries that name nobody; only kUser entries here carry a real id.
constexpr uint32_t kNoId = 0xFFFFFFFF;

// Gives the raw value, zero bytes included, since the length comes from the call and not from a
// terminator. A failure, also a value over 1024 bytes, gives a text with the reason, which then
// differs from the expected value and shows up in the finding.
std::string Attribute(const std::string& path, const char* name)
{
    char value[1024];
    const ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "(none: " + std::string(std::strerror(errno)) + ")"
                 : std::string(value, static_cast<size_t>(n));
}

// Works on folders only, because of O_DIRECTORY. The flags are read first and written back with
// one bit changed, so that the folder's other flags survive.
bool SetImmutable(const std::string& path, bool on)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    // The comma expression makes the assignment count as true. Without it, clearing the last flag
    // would give 0 and end the chain before the flags were written back.
    const bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL, true) &&
                    ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// The order of a directory listing is not defined, so the names are sorted; lists compared with
// the result must be sorted too. Names starting with a dot are included, so a hidden temporary
// file would be seen.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string s;
    // Shortens names for the message only, as some cases use names of about 250 bytes; the
    // comparison in ExpectEntries uses the full ones.
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + (n.size() > 40 ? n.substr(0, 40) + "..." : n);
    return "{" + s + "}";
}

// What could not be made for a case, which makes the case fail too.
std::string setUpProblems;
// Call it straight after the system call it judges, since it reports errno. It records the problem
// and lets the case go on; RunCases turns the text into a finding.
void Need(bool ok, const std::string& what)
{
    if (!ok) setUpProblems += what + ": " + std::strerror(errno) + "\n";
}

// When lstat fails, st stays all zero, which reads as owner 0:0 and mode 0. Look at exists before
// trusting an owner of 0.
struct Stat {
    struct stat st {};
    bool exists = false;
};
// Uses lstat, so a link is described itself and not what it points to.
Stat StatOf(const std::string& path)
{
    Stat s;
    s.exists = lstat(path.c_str(), &s.st) == 0;
    return s;
}

// One save over a file made for it.  make runs as root in the case's folder,
// which belongs to the saver unless the case changes that, and gives the path to
// save to; the saver then saves; check looks at the outcome, as root.
struct Case {
    // Also the name of the case's folder, so it must be unique in the table: a second
    // create_directory of the same name returns false and is reported as a set-up problem.
    const char* name;
    FileKind kind;
    // RunCases skips the case if the flag for the current saver is false; user 0 looks at root,
    // any other user at nobody.
    bool root, nobody;  // the savers it is for
    std::function<std::string(const std::string& folder, uid_t saver)> make;
    // boxes is the text SaveAs brought back from the saver's process, empty if no box came.
    std::function<void(Findings&, const std::string& folder, uid_t saver, const std::string& boxes)> check;
    // In bytes; 0 means that no limit is set.
    rlim_t sizeLimit = 0;
    // Runs after check, for each saver the case is for, and undoes what would keep the folder from
    // being removed.
    std::function<void(const std::string& folder)> cleanUp = nullptr;
};

// The mode is set last for two reasons: changing the owner of an executable clears its set-ID
// bits, so 06755 would end as 0755, and chmod, unlike creating a file, is not cut down by the
// umask.
std::string Make(const std::string& path, uid_t owner, gid_t group, mode_t mode, const Bytes& bytes = kOld)
{
    WriteBytes(path, bytes);
    Need(chown(path.c_str(), owner, group) == 0, "chown " + path);
    Need(chmod(path.c_str(), mode) == 0, "chmod " + path);
    return path;
}

void ExpectSaved(Findings& f, const std::string& path, FileKind kind, const std::string& boxes)
{
    f.expect(boxes.empty(), "a box came: " + boxes);
    // Existence is tested first, so ReadBytes is not asked for a file that is gone.
    f.expect(StatOf(path).exists && ReadBytes(path) == Saved(kind), "the file does not hold what was saved");
}

void ExpectKept(Findings& f, const std::string& path, const std::string& boxes, const std::string& reason,
                FileKind kind)
{
    // The whole text of the boxes is compared, so the right reason among other boxes does not
    // pass.
    f.expect(boxes == SaveError(kind, reason), "box \"" + boxes + "\", not the reason \"" + reason + "\"");
    f.expect(StatOf(path).exists && ReadBytes(path) == kOld, "the old file changed");
}

void ExpectIdentity(Findings& f, const std::string& path, uid_t uid, gid_t gid, mode_t mode)
{
    const Stat s = StatOf(path);
    f.expect(s.st.st_uid == uid && s.st.st_gid == gid, "owner " + std::to_string(s.st.st_uid) + ":" +
                                                           std::to_string(s.st.st_gid) + ", not " +
                                                           std::to_string(uid) + ":" + std::to_string(gid));
    // 07777 takes in the set-ID and sticky bits as well as the permissions. The numbers print in
    // decimal: 0640 shows as 416 and 06755 as 3565.
    f.expect((s.st.st_mode & 07777) == mode,
             "mode " + std::to_string(s.st.st_mode & 07777) + ", not " + std::to_string(mode) + " (decimal)");
}

// The list must match exactly, so both a leftover temporary file and a missing name are findings.
void ExpectEntries(Findings& f, const std::string& folder, const std::vector<std::string>& names)
{
    const auto now = Entries(folder);
    f.expect(now == names, "the folder holds " + Joined(now) + ", not " + Joined(names));
}

// Agrees with mode 0640: owner 6, others 0, and the group digit of a file with an ACL shows the
// mask, here 4. Setting it therefore leaves the mode alone, and ExtendedAttributesAndAclKept can
// still expect 0640.
const std::string kAccessAcl = Acl({{kUserObj, 6, kNoId},
                                    {kUser, 4, kOtherUser},
                                    {kGroupObj, 4, kNoId},
                                    {kMask, 4, kNoId},
                                    {kOther, 0, kNoId}});
// A file newly created in a folder with this default would get an access ACL naming kOtherUser,
// and that is what NoAclTakenFromTheFolder looks for.
const std::string kDefaultAcl = Acl({{kUserObj, 7, kNoId},
                                     {kUser, 7, kOtherUser},
                                     {kGroupObj, 5, kNoId},
                                     {kMask, 7, kNoId},
                                     {kOther, 5, kNoId}});

// The braces fill Case in the order of its fields: name, kind, root, nobody, make, check, then the
// optional size limit and clean-up. A case that needs only the clean-up must still give 0 for the
// limit.
std::vector<Case> Cases()
{
    std::vector<Case> cases;
    // Root saves a user's file that only the user and the group may read: a new
    // file of root's would lock the user out.  A user saves root's file that all
    // may write: a new file would be the user's.
    cases.push_back({"OwnerGroupAndModeKept", FileKind::Wav, true, true,
                     [](const std::string& folder, uid_t saver) {
                         // The file always belongs to the one who is not saving. The check works
                         // out the same owner and mode again from saver, so the two lambdas must
                         // change together.
                         const uid_t owner = saver == 0 ? kNobody : 0;
                         return Make(folder + "/sound.wav", owner, owner, saver == 0 ? 0640 : 0666);
                     },
                     [](Findings& f, const std::string& folder, uid_t saver, const std::string& boxes) {
                         const uid_t owner = saver == 0 ? kNobody : 0;
                         ExpectSaved(f, folder + "/sound.wav", FileKind::Wav, boxes);
                         ExpectIdentity(f, folder + "/sound.wav", owner, owner, saver == 0 ? 0640 : 0666);
                         ExpectEntries(f, folder, {"sound.wav"});
                     }});
    cases.push_back({"ExtendedAttributesAndAclKept", FileKind::Puzzle, true, true,
                     [](const std::string& folder, uid_t saver) {
                         const std::string path = Make(folder + "/p.pzl", saver, saver, 0640);
                         // Length 4 leaves out the terminating zero, so the value read back equals
                         // "kept" exactly.
                         Need(setxattr(path.c_str(), "user.brindlox", "kept", 4, 0) == 0, "user.brindlox");
                         Need(setxattr(path.c_str(), "system.posix_acl_access", kAccessAcl.data(),
                                       kAccessAcl.size(), 0) == 0,
                              "system.posix_acl_access");
                         return path;
                     },
                     [](Findings& f, const std::string& folder, uid_t saver, const std::string& boxes) {
                         const std::string path = folder + "/p.pzl";
                         ExpectSaved(f, path, FileKind::Puzzle, boxes);
                         f.expect(Attribute(path, "user.brindlox") == "kept",
                                  "user.brindlox is " + Attribute(path, "user.brindlox"));
                         f.expect(Attribute(path, "system.posix_acl_access") == kAccessAcl,
                                  "the ACL changed");
                         ExpectIdentity(f, path, saver, saver, 0640);
                     }});
    // The folder's default ACL is for files made there; the saved file is not one.
    cases.push_back({"NoAclTakenFromTheFolder", FileKind::Wav, true, true,
                     [](const std::string& folder, uid_t saver) {
                         const std::string path = Make(folder + "/sound.wav", saver, saver, 0644);
                         // Set only after the file exists; a file made later would inherit from
                         // the default and start out with an ACL of its own.
                         Need(setxattr(folder.c_str(), "system.posix_acl_default", kDefaultAcl.data(),
                                       kDefaultAcl.size(), 0) == 0,
                              "system.posix_acl_default");
                         return path;
                     },
                     [](Findings& f, const std::string& folder, uid_t saver, const std::string& boxes) {
                         const std::string path = folder + "/sound.wav";
                         ExpectSaved(f, path, FileKind::Wav, boxes);
                         // A null buffer of size 0 asks only whether the attribute is there.
                         // ENODATA is required so that another failure, such as a file system
                         // without ACLs, does not pass as "no ACL".
                         f.expect(lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) < 0 &&
                                      errno == ENODATA,
                                  "the saved file has an ACL");
                         ExpectIdentity(f, path, saver, saver, 0644);
                     }});
    cases.push_back(
        {"HardLinkKept", FileKind::Wav, true, true,
         [](const std::string& folder, uid_t saver) {
             const std::string path = Make(folder + "/sound.wav", saver, saver, 0644);
             // With a second name, putting a new file in place of the old one would leave this
             // name on the old content, so the save has to write into the existing file.
             Need(link(path.c_str(), (folder + "/other name.wav").c_str()) == 0, "link");
             return path;
         },
         [](Findings& f, const std::string& folder, uid_t, const std::string& boxes) {
             ExpectSaved(f, folder + "/sound.wav", FileKind::Wav, boxes);
             const Stat one = StatOf(folder + "/sound.wav"), other = StatOf(folder + "/other name.wav");
             // A replaced file would have another inode number and a link count of 1.
             f.expect(one.st.st_ino == other.st.st_ino && one.st.st_nlink == 2,
                      "the two names are no longer one file");
             f.expect(ReadBytes(folder + "/other name.wav") == kNew, "the other name has the old sound");
             ExpectEntries(f, folder, {"other name.wav", "sound.wav"});
         }});
    // A user's file in root's folder; for root, a folder marked immutable.
    cases.push_back({"WritableFileInAFolderThatTakesNoNewFile", FileKind::Wav, true, true,
                     [](const std::string& folder, uid_t saver) {
                         const std::string path = Make(folder + "/sound.wav", saver, saver, 0644);
                         // The file is made first, since afterwards the folder takes no new names.
                         // Permissions do not hold root back, hence the immutable flag. For a user
                         // it is enough to give the folder to root: under the umask of 022 it has
                         // mode 0755, which lets others enter but not create.
                         if (saver == 0)
                             Need(SetImmutable(folder, true), "making the folder immutable");
                         else
                             Need(chown(folder.c_str(), 0, 0) == 0, "chown " + folder);
                         return path;
                     },
                     [](Findings& f, const std::string& folder, uid_t saver, const std::string& boxes) {
                         ExpectSaved(f, folder + "/sound.wav", FileKind::Wav, boxes);
                         ExpectIdentity(f, folder + "/sound.wav", saver, saver, 0644);
                         ExpectEntries(f, folder, {"sound.wav"});
                     },
                     0, [](const std::string& folder) { SetImmutable(folder, false); }});
    // A write clears the set-ID bits of a saver without CAP_FSETID: they are
    // given back after the last one, replaced or in place.
    for (bool inPlace : {false, true}) {
        cases.push_back(
            {inPlace ? "SetIdBitsKeptInPlace" : "SetIdBitsKept", FileKind::Wav, true, true,
             [inPlace](const std::string& folder, uid_t saver) {
                 const std::string path = Make(folder + "/tool", saver, saver, 06755);
                 // The second name is what forces the in-place way; without it the file may be
                 // replaced.
                 if (inPlace) Need(link(path.c_str(), (folder + "/other").c_str()) == 0, "link");
                 return path;
             },
             [inPlace](Findings& f, const std::string& folder, uid_t saver, const std::string& boxes) {
                 ExpectSaved(f, folder + "/tool", FileKind::Wav, boxes);
                 ExpectIdentity(f, folder + "/tool", saver, saver, 06755);
                 ExpectEntries(
                     f, folder,
                     inPlace ? std::vector<std::string>{"other", "tool"} : std::vector<std::string>{"tool"});
             }});
    }
    // Root may write any file; a user may not write a file of 0444.
    cases.push_back({"WriteProtectedFile", FileKind::Wav, true, true,
                     [](const std::string& folder, uid_t saver) {
                         // The saver owns both the file and the folder, so replacing the file
                         // would succeed even though its mode forbids writing. The refusal must
                         // therefore come from the file's own permissions.
                         return Make(folder + "/sound.wav", saver, saver, 0444);
                     },
                     [](Findings& f, const std::string& folder, uid_t saver, const std::string& boxes) {
                         if (saver == 0)
                             ExpectSaved(f, folder + "/sound.wav", FileKind::Wav, boxes);
                         else
                             ExpectKept(f, folder + "/sound.wav", boxes, "Permission denied", FileKind::Wav);
                         ExpectIdentity(f, folder + "/sound.wav", saver, saver, 0444);
                         ExpectEntries(f, folder, {"sound.wav"});
                     }});
    cases.push_back({"LoopOfLinks", FileKind::Wav, true, true,
                     [](const std::string& folder, uid_t saver) {
                         for (const char* name : {"a", "b"}) {
                             const std::string link = folder + "/" + name;
                             // Makes a point to b and b to a. lchown acts on the link itself;
                             // chown would follow the loop and fail.
                             Need(symlink(name[0] == 'a' ? "b" : "a", link.c_str()) == 0 &&
                                      lchown(link.c_str(), saver, saver) == 0,
                                  link);
                         }
                         return folder + "/a";
                     },
                     [](Findings& f, const std::string& folder, uid_t, const std::string& boxes) {
                         f.expect(boxes == SaveError(FileKind::Wav, "Too many levels of symbolic links"),
                                  "box \"" + boxes + "\"");
                         f.expect(fs::is_symlink(folder + "/a") && fs::is_symlink(folder + "/b"),
                                  "a link was replaced");
                         ExpectEntries(f, folder, {"a", "b"});
                     }});
    // Names as long as a name can be: no room for a longer temporary name.
    for (size_t length : {248, 255}) {
        // The four bytes of ".wav" are part of the length, so 255 means 251 times n, the longest
        // name Linux file systems commonly take. At 248 only seven more bytes would fit.
        const std::string name = std::string(length - 4, 'n') + ".wav";
        const bool existing = length == 248;
        cases.push_back(
            {existing ? "FileWithA248ByteName" : "NewFileWithA255ByteName", FileKind::Wav, true, true,
             [name, existing](const std::string& folder, uid_t saver) {
                 if (existing) Make(folder + "/" + name, saver, saver, 0640);
                 return folder + "/" + name;
             },
             [name, existing](Findings& f, const std::string& folder, uid_t saver, const std::string& boxes) {
                 ExpectSaved(f, folder + "/" + name, FileKind::Wav, boxes);
                 // The new file gets 0666 less the umask of 022 set in EachCase, which is 0644;
                 // the existing one keeps its 0640.
                 ExpectIdentity(f, folder + "/" + name, saver, saver, existing ? 0640 : 0644);
                 ExpectEntries(f, folder, {name});
             }});
    }
    // Written in place (a user's file in root's folder; for root, a file with
    // two names): the size limit must stop the save before any old byte changes.
    for (FileKind kind : {FileKind::Wav, FileKind::Puzzle}) {
        cases.push_back(
            {kind == FileKind::Wav ? "SizeLimitInPlaceWav" : "SizeLimitInPlacePuzzle", kind, true, true,
             [](const std::string& folder, uid_t saver) {
                 const std::string path = Make(folder + "/old", saver, saver, 0644);
                 // Root can create files in any ordinary folder, so a second name is what rules
                 // out replacing the file; for a user, a folder of root's does it.
                 if (saver == 0)
                     Need(link(path.c_str(), (folder + "/other").c_str()) == 0, "link");
                 else
                     Need(chown(folder.c_str(), 0, 0) == 0, "chown " + folder);
                 return path;
             },
             [kind](Findings& f, const std::string& folder, uid_t saver, const std::string& boxes) {
                 // The old file has 544 bytes and the limit is 10000, so a save that simply
                 // started writing would overwrite all the old bytes before it failed.
                 ExpectKept(f, folder + "/old", boxes, "File too large", kind);
                 f.expect(StatOf(folder + "/old").st.st_size == static_cast<off_t>(kOld.size()),
                          "the old size changed");
                 ExpectEntries(
                     f, folder,
                     saver == 0 ? std::vector<std::string>{"old", "other"} : std::vector<std::string>{"old"});
             },
             kSizeLimit});
    }
    return cases;
}

// The parameter is a pair of file system and saver. The helpers return their findings as text
// instead of using gtest assertions, because they run in a child whose only verdict is how it
// exits.
class SaveIdentityTest : public ProgramTest,
                         public ::testing::WithParamInterface<std::tuple<FileSystem, Saver>> {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Skipping in SetUp also keeps the test body from running, so EachCase can count on being
        // root and on a file system that can be mounted.
        if (geteuid() != 0) GTEST_SKIP() << "needs root: files of other users, setuid and mounts";
        const std::string why = CannotMount(std::get<0>(GetParam()));
        if (!why.empty()) GTEST_SKIP() << why;
    }

    // Saves in a child that has become the saver; the boxes it saw, one per line.
    Ran SaveAs(const Saver& saver, FileKind kind, const std::string& path, rlim_t sizeLimit,
               const std::function<bool(pid_t)>& meanwhile = nullptr)
    {
        // Set before RunAs, so that the saver's process starts out with the path already in place.
        UseFileName(path);
        return RunAs(
            saver,
            [&] {
                if (sizeLimit != 0) {
                    // Set in the saver's process only: a lowered hard limit cannot be raised again
                    // without privilege, and later cases need to write freely. Passing the limit
                    // also raises SIGXFSZ, which ends a process by default, while RunCases demands
                    // a normal end.
                    const struct rlimit limit = {sizeLimit, sizeLimit};
                    setrlimit(RLIMIT_FSIZE, &limit);
                }
                // The process starts with a copy of the recorder, so boxes from before must go or
                // they would be reported as this save's.
                recorder.boxes.clear();
                kind == FileKind::Wav ? SaveWavFile() : SavePuzzleFile();
                return recorder.texts();
            },
            meanwhile);
    }

    // Every case, each in a folder of its own under base; what went wrong.
    std::string RunCases(const std::string& base, const Saver& saver)
    {
        std::string out;
        for (const Case& c : Cases()) {
            // For saver 0 this skips cases with root false, for another user those with nobody
            // false.
            if (saver.user == 0 ? !c.root : !c.nobody) continue;
            const std::string folder = base + "/" + c.name;
            setUpProblems.clear();
            // Root makes the folder and then hands it over; the user's number serves as the
            // group's too.
            Need(fs::create_directory(folder) && chown(folder.c_str(), saver.user, saver.user) == 0, folder);
            const std::string path = c.make(folder, saver.user);
            const Ran ran = SaveAs(saver, c.kind, path, c.sizeLimit);
            Findings f(c.name);
            // A case that was not set up properly fails even if its check passes, as it may then
            // have tested something else.
            f.expect(setUpProblems.empty(), "could not be made: " + setUpProblems);
            f.expect(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0,
                     "the saver did not end normally: " + std::to_string(ran.status));
            c.check(f, folder, saver.user, ran.out);
            // Findings add up, so one failing case does not hide the ones after it.
            out += f.text();
            if (c.cleanUp) c.cleanUp(folder);
        }
        return out;
    }

    // A save of a large sound killed once its new file has grown past 4 MiB.
    std::string KillDuringALargeSave(const std::string& base, const Saver& saver)
    {
        Findings f("KillDuringALargeSave");
        const std::string folder = base + "/killed";
        setUpProblems.clear();
        Need(fs::create_directory(folder) && chown(folder.c_str(), saver.user, saver.user) == 0, folder);
        const std::string path = Make(folder + "/sound.wav", saver.user, saver.user, 0644);
        f.expect(setUpProblems.empty(), "could not be made: " + setUpProblems);
        // 256 MiB: the kind of sound whose save takes long enough to be cut short.
        Bytes large = MakeWav(44100, 2, 16, 100);
        // The header still describes 100 samples; the filler only gives the save a lot to write.
        large.resize(256u << 20, 0x5A);
        UseSound(large);
        // Frees the 256 MiB of this vector before the saver's process is started.
        large = Bytes();
        struct stat where {};
        stat(folder.c_str(), &where);
        bool killed = false;
        const Ran ran = SaveAs(saver, FileKind::Wav, path, 0, [&](pid_t pid) {
            // The entries under fd lead to the open files themselves, so even a new file without a
            // name in any folder can be measured.
            const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
            // The process may end while it is being looked at; the listing is then empty instead
            // of throwing.
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(fds, ignored)) {
                struct stat st;
                // Only a regular file on the case's file system above 4194304 bytes counts. The
                // old file has 544 bytes and cannot match, and files open elsewhere are on another
                // device or too small.
                if (stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    st.st_dev == where.st_dev && st.st_size > (4 << 20)) {
                    // SIGKILL cannot be caught, so the saver gets no chance to tidy up, and the
                    // folder shows what the way of writing alone leaves behind.
                    killed = kill(pid, SIGKILL) == 0;
                    return true;
                }
            }
            return false;
        });
        UseSound(kNew);
        // Both halves are needed: killed shows that the new file was seen growing, the status that
        // the process really ended by that signal and had not finished first.
        f.expect(killed && WIFSIGNALED(ran.status) && WTERMSIG(ran.status) == SIGKILL,
                 "the save was not killed while it wrote");
        f.expect(ReadBytes(path) == kOld, "the old file changed");
        ExpectEntries(f, folder, {"sound.wav"});
        return f.text();
    }
};

TEST_P(SaveIdentityTest, EachCase)
{
    const auto [kind, saver] = GetParam();
    // C++17 does not let a lambda capture structured bindings by name, so they are copied into
    // variables of its own.
    const auto child = [&, kind = kind, saver = saver] {
        // Fixes the modes the cases count on: 0755 for their folders and 0644 for a new file.
        umask(022);
        const std::string base = dir.file("mnt");
        const std::string why = MountPrivately(kind, base);
        if (!why.empty()) ExitChild(dir, why + "\n");
        fs::create_directories(base);
        // The other user must be able to pass through both folders to reach a case's files,
        // whatever modes they were made with.
        chmod(dir.path().c_str(), 0755);
        chmod(base.c_str(), 0755);
        SetWindowText(hTitleEdit, kTitle);
        SetWindowText(hQuoteEdit, kQuote);
        // Set before the savers start, since each of them saves the sound it finds held.
        UseSound(kNew);
        std::string findings = RunCases(base, saver);
        // Without /proc the new file can only be made with a name, which a kill leaves behind.
        if (!saver.withoutProc) findings += KillDuringALargeSave(base, saver);
        // Comes before ExitChild, which removes the scratch folder and could not remove a mount
        // point still in use.
        UnmountPrivately(kind, base);
        ExitChild(dir, findings);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Four file systems with four savers make 16 tests. The second field of Saver is withoutProc, so
// each user saves once with /proc and once without.
INSTANTIATE_TEST_SUITE_P(FileSystemsAndSavers, SaveIdentityTest,
                         ::testing::Combine(::testing::Values(FileSystem::Scratch, FileSystem::Tmpfs,
                                                              FileSystem::Ext4, FileSystem::Btrfs),
                                            ::testing::Values(Saver{0, false}, Saver{kNobody, false},
                                                              Saver{0, true}, Saver{kNobody, true})),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // hence the underscore as the joint.
                             return std::string(NameOf(std::get<0>(info.param))) + "_" +
                                    NameOf(std::get<1>(info.param));
                         });

// A new file is made with 0666 less the umask, which is read, never set: setting
// it, even for a moment, would give files that other threads make then the wrong
// mode.  The child is killed by the kernel if it ever calls umask.
TEST(SaveNewFile, TakesTheUmaskAndNeverChangesIt)
{
    // This test has no fixture, so it brings its own folder and its own recorder for the boxes.
    ScratchDir dir;
    BoxRecorder recorder;
    const auto child = [&] {
        // Must come before the filter, which would kill this call too. 0666 less 027 is 0640: the
        // group loses writing and others lose everything.
        umask(027);
        // Loads the number of the system call and compares it with umask. If equal, it goes on to
        // the next statement, which kills the process; if not, it skips one and allows the call.
        struct sock_filter noUmask[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_umask, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program = {static_cast<unsigned short>(std::size(noUmask)), noUmask};
        // Without privilege a process may install a filter only after giving up new privileges, so
        // the order of the two calls matters. The filter cannot be taken off again and covers all
        // that follows.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ExitChild(dir, std::string("no filter against umask: ") + std::strerror(errno) + "\n");
        // Nothing is held during this save, yet the file must still be made and no box may come.
        DeleteSoundBuffer();
        UseFileName(dir.file("new.wav"));
        SaveWavFile();
        struct stat st {};
        Findings f;
        f.expect(stat(dir.file("new.wav").c_str(), &st) == 0 && (st.st_mode & 07777) == 0640,
                 "not made with mode 0640: " + std::to_string(st.st_mode & 07777) + " (decimal)");
        f.expect(recorder.boxes.empty(), "boxes: " + recorder.texts());
        ExitChild(dir, f.text());
    };
    // A call to umask would end the child by a signal and not with exit code 0, so it fails here
    // even though no finding could be written.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Store failures say what happened: a read-only store, a full disk, a store another program
// holds, a file that is no table store; and reading works where the store allows it.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/admin.h"
#include "host/sqlite/file_system.h"
#include "host/sqlite/sqlite_handle.h"
#include "host/tcursor.h"
#include "tests/support/assert_ok.h"
#include "tests/support/invoice_form.h"
#include "tests/support/temp_dir.h"

namespace {

using host::Status;
using host::TCursor;
using host::Value;

// Failures are provoked in three ways: by handing result codes straight to storeFailure(), by
// opening a store that is unreadable or lies on a read-only or full file system, and by removing
// the store's file under an open cursor. Most tests search the message for the words that name the
// cause, and also for "damaged", which must not appear when the file itself is sound. The tests on
// a real file system install the tables first and only then bring on the trouble, since installing
// needs to write.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(StoreFailureTest, EachCauseIsNamedAndOnlyABadFileIsDamaged) {
  struct Case {
    int rc;
    // The system's own error decides where SQLite's code is too general: SQLITE_IOERR_WRITE reads
    // as read-only with EROFS and as full with ENOSPC.
    int systemErrno;
    const char* says;  // "" when none of the named causes applies
    int code;
  };
  for (const Case& c : {
           Case{SQLITE_READONLY, 0, "read-only", host::kStoreFault},
           Case{SQLITE_READONLY_DBMOVED, 0, "read-only", host::kStoreFault},
           Case{SQLITE_IOERR_WRITE, EROFS, "read-only", host::kStoreFault},
           Case{SQLITE_CANTOPEN, EACCES, "read-only", host::kStoreFault},
           Case{SQLITE_FULL, 0, "is full", host::kStoreFault},
           Case{SQLITE_IOERR_WRITE, ENOSPC, "is full", host::kStoreFault},
           Case{SQLITE_IOERR_SHMSIZE, ENOSPC, "is full", host::kStoreFault},
           Case{SQLITE_BUSY, 0, "is busy", host::kStoreFault},
           Case{SQLITE_BUSY_SNAPSHOT, 0, "is busy", host::kStoreFault},
           Case{SQLITE_LOCKED, 0, "is busy", host::kStoreFault},
           Case{SQLITE_CORRUPT, 0, "damaged", host::kDamagedTable},
           Case{SQLITE_NOTADB, 0, "damaged", host::kDamagedTable},
           Case{SQLITE_IOERR_READ, EIO, "", host::kStoreFault},
           Case{SQLITE_CONSTRAINT_UNIQUE, 0, "", host::kDuplicateKey},
       }) {
    const Status s = host::sqlite::storeFailure(c.rc, c.systemErrno, "/data/shared", "Cannot post",
                                                sqlite3_errstr(c.rc));
    SCOPED_TRACE(s.message());
    EXPECT_EQ(s.code(), c.code);
    // All four causes are tried on every message, so naming a second cause fails as surely as
    // missing the right one. Where says is "", none of the four may appear.
    for (const char* cause : {"read-only", "is full", "is busy", "damaged"}) {
      EXPECT_EQ(contains(s.message(), cause), std::string(cause) == c.says) << cause;
    }
    EXPECT_TRUE(contains(s.message(), "Cannot post"));
  }
}

TEST(StoreFailureTest, NetworkFileSystemsAreKnownByTheirType) {
  // These are the type numbers that statfs() reports on Linux. A null result means the type is not
  // one of the network file systems known here.
  EXPECT_STREQ(host::sqlite::networkFileSystemName(0x6969), "NFS");
  EXPECT_STREQ(host::sqlite::networkFileSystemName(0xFF534D42), "SMB/CIFS");
  EXPECT_STREQ(host::sqlite::networkFileSystemName(0xFE534D42), "SMB/CIFS");
  EXPECT_STREQ(host::sqlite::networkFileSystemName(0x517B), "SMB/CIFS");
  EXPECT_EQ(host::sqlite::networkFileSystemName(0xEF53), nullptr);      // ext4
  EXPECT_EQ(host::sqlite::networkFileSystemName(0x01021994), nullptr);  // tmpfs
  testsupport::TempDir local;
  // This expects the temporary directory to be on a local disk, and fails on a machine that keeps
  // it on a network mount.
  EXPECT_FALSE(host::sqlite::networkFileSystemOf(local.path()));
}

TEST(StoreFailureTest, AFileThatIsNoTableStoreIsDamaged) {
  testsupport::TempDir dir;
  // The text goes under the name the store looks for, so that opening finds a file and has to
  // judge its contents. The temporary stream closes at the end of the statement, before the
  // session opens.
  std::ofstream(dir.sub("tables.sqlite")) << "these are not the tables you are looking for\n";
  const Status s = host::Session::openEmbedded(dir.path(), "", "alice").status();
  EXPECT_EQ(s.code(), host::kDamagedTable) << s.message();
  EXPECT_TRUE(contains(s.message(), "not a table store")) << s.message();
}

// A small file system of its own, so that it can be made read-only or full. Needs the right to
// mount (root); without it the tests that use it are skipped and say why.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& size) : path_(dir_.sub("mnt")) {
    ::mkdir(path_.c_str(), 0777);
    const std::string options = "size=" + size;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    // errno is read straight after the failed mount, before another call can change it. The test
    // shows this text as its reason for skipping.
    if (!mounted_) why_ = std::string("cannot mount a small file system: ") + std::strerror(errno);
  }
  ~SmallFileSystem() {
    // MNT_DETACH takes the mount out of the tree even if a file on it is still open. It must
    // happen here, before dir_ is destroyed, because a mount point cannot be removed while
    // something is mounted on it.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same path a second time.
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }
  bool makeReadOnly() {
    // Linux refuses this remount while a file on the mount is open for writing, so it has to come
    // before a session opens the store.
    return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Beside the mount, not on it, so it can still be written when the mount is read-only or full.
  std::string privateRoot() const { return dir_.sub("private"); }

 private:
  // Declared before path_, which is built from it in the constructor.
  testsupport::TempDir dir_;
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

// Changes the name of the first invoice and posts it; the error stack's top on failure.
std::string renameFirstInvoice(host::Session& session, const std::string& name) {
  session.errors().clear();
  TCursor c(session);
  // The chain stops at the first step that fails, so the top of the error stack belongs to that
  // step. The cursor stands on the first record once the table is open.
  const bool ok = c.open("MASTER.DB") && c.edit() && c.setFieldValue("Name", Value::text(name)) &&
                  c.unlockRecord();
  // Copied before the stack is cleared. An empty result means the change was posted.
  const std::string message = ok ? "" : session.errors().topMessage();
  session.errors().clear();
  (void)c.cancelRecord();
  return message;
}

TEST(StoreFailureTest, AReadOnlyStoreIsReadAndRefusesWritesAsReadOnly) {
  SmallFileSystem fs("4m");
  if (!fs.mounted()) GTEST_SKIP() << fs.why();
  // The demo data holds the four invoices counted below, the first of them Acme Hardware.
  testsupport::installInvoiceTables(fs.path(), /*demo=*/true);
  ASSERT_TRUE(fs.makeReadOnly());

  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                       host::Session::openEmbedded(fs.path(), fs.privateRoot(), "alice"));
  TCursor master(*session);
  ASSERT_TRUE(master.open("MASTER.DB")) << session->errors().topMessage();
  EXPECT_EQ(master.nRecords(), 4);
  EXPECT_EQ(master.fieldValue("Name"), Value::text("Acme Hardware"));

  const std::string refused = renameFirstInvoice(*session, "Changed");
  EXPECT_TRUE(contains(refused, "read-only")) << refused;
  EXPECT_FALSE(contains(refused, "damaged")) << refused;

  // The full check of the tables must also manage without writing to the store.
  ASSERT_OK_AND_ASSIGN(const app::CheckReport report, app::checkTables(*session, nullptr));
  EXPECT_TRUE(report.ok()) << report.problems.front();
  EXPECT_EQ(report.invoices, 4);
}

TEST(StoreFailureTest, AFullDiskIsReportedAsFullAndReadingGoesOn) {
  SmallFileSystem fs("2m");
  if (!fs.mounted()) GTEST_SKIP() << fs.why();
  testsupport::installInvoiceTables(fs.path(), /*demo=*/true);
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                       host::Session::openEmbedded(fs.path(), fs.privateRoot(), "alice"));
  {
    std::ofstream filler(fs.path() + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Writes until the stream reports a failure, which is when the file system has no room left.
    // The session is already open by then, so opening it does not run into the full disk.
    while (filler.write(block.data(), block.size())) {
    }
  }
  // The write-ahead log may have room left from earlier writes: post until the disk says no.
  std::string refused;
  // The letter changes on every pass, so each post stores a name different from the last one. The
  // bound of 2000 ends the loop if no write is ever refused; the empty message then fails the
  // check below.
  for (int i = 0; i < 2000 && refused.empty(); ++i) {
    refused = renameFirstInvoice(*session, "Name " + std::string(30, 'a' + i % 26));
  }
  EXPECT_TRUE(contains(refused, "is full")) << refused;
  EXPECT_FALSE(contains(refused, "damaged")) << refused;

  TCursor master(*session);
  ASSERT_TRUE(master.open("MASTER.DB")) << session->errors().topMessage();
  EXPECT_EQ(master.nRecords(), 4);

  // With the filler gone, the same session must be able to post again without being reopened.
  ASSERT_EQ(::unlink((fs.path() + "/filler").c_str()), 0);
  EXPECT_EQ(renameFirstInvoice(*session, "Room again"), "");
}

}  // namespace

namespace {

// A store file deleted or replaced by another while forms have it open: the next write notices
// that the path no longer names the file it has open and refuses, and nothing is reported as
// stored that is not.
class LostStoreFileTest : public ::testing::TestWithParam<bool> {};

TEST_P(LostStoreFileTest, TheNextWriteIsRefusedWithTheReason) {
  const bool replaced = GetParam();
  testsupport::TempDir dir, other;
  testsupport::installInvoiceTables(dir.path(), true);
  // Installed without demo data: a sound store, but a different one.
  testsupport::installInvoiceTables(other.path(), false);
  ASSERT_OK_AND_ASSIGN(const std::unique_ptr<host::Session> session,
                       host::Session::openEmbedded(dir.path(), "", "alice"));
  host::TCursor c(*session);
  // The record is locked and changed before the file goes, so that only the post is left to meet
  // the loss.
  ASSERT_TRUE(c.open("MASTER.DB") && c.edit() && c.lockRecord());
  ASSERT_TRUE(c.setFieldValue("Name", host::Value::text("Changed")));

  const std::string file = dir.path() + "/tables.sqlite";
  // Linux keeps a removed file alive for those who have it open, so without a check of the path
  // the post could succeed into a file nobody can open again.
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((file + suffix).c_str());
  // The replacement is a valid store under the right name, so the refusal cannot rest on the file
  // being missing or damaged, only on its being another file.
  if (replaced) {
    std::ifstream from(other.path() + "/tables.sqlite", std::ios::binary);
    std::ofstream to(file, std::ios::binary);
    to << from.rdbuf();
  }
  EXPECT_FALSE(c.postRecord());
  EXPECT_NE(session->errors().topMessage().find("is no longer the file this form opened"),
            std::string::npos)
      << session->errors().topMessage();
  EXPECT_TRUE(c.recordStatus("Modified")) << "the change is still pending, not reported stored";
}

// False leaves the file deleted; true puts the other store in its place.
INSTANTIATE_TEST_SUITE_P(DeletedOrReplaced, LostStoreFileTest, ::testing::Bool());

}  // namespace

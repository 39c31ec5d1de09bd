// Helpers for the database tests: a scratch folder that removes itself, SQLite files
// made in it with a writable connection of the test's own, and a file's bytes.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace appweb::db::testing {

class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("appweb-dbtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Makes a SQLite file at `file` by running `sql` in it, in one transaction and without
// waiting for the disk (a test's file needs no durability).
inline void MakeDatabase(const std::string& file, const std::string& statements) {
  const std::string sql =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;" + statements + ";COMMIT;";
  sqlite3* raw = nullptr;
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close);
  char* message = nullptr;
  if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : "error";
    sqlite3_free(message);
    throw std::runtime_error("cannot make the test database: " + text);
  }
}

inline std::string FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A copy of the Northwind database the build made, so a test can watch its bytes.
inline std::string CopyNorthwind(const ScratchDir& dir, std::string_view name = "Northwind.db") {
  const std::string file = dir.File(name);
  std::filesystem::copy_file(APPWEB_TEST_DB, file,
                             std::filesystem::copy_options::overwrite_existing);
  return file;
}

}  // namespace appweb::db::testing

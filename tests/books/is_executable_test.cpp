#include <gtest/gtest.h>

#include <filesystem>

#include "books/open_book.h"
#include "support/desktop.h"
#include "support/temp_dir.h"

namespace folio::books {
namespace {

namespace fs = std::filesystem;
using folio::testing::write_file;

TEST(IsExecutable, ProgramExtensionsAndUserExecutableFiles) {
  const folio::testing::TempDir folder("folio-exec");
  const fs::path& dir = folder.path();
  write_file(dir / "Setup.EXE", "x");
  write_file(dir / "run.bat", "x");
  write_file(dir / "a.Cmd", "x");
  write_file(dir / "b.com", "x");
  write_file(dir / "tool", "#!/bin/sh\n", 0755);
  // The literal is split because \x7fE would read as one hex escape, E being a hex digit.
  write_file(dir / "elf", std::string("\x7f" "ELF\x02\x01", 6), 0755);
  write_file(dir / "elf-read-only", std::string("\x7f" "ELF\x02\x01", 6), 0644);
  write_file(dir / "plain", "words\n", 0755);
  write_file(dir / "mounted.pdf", "%PDF-1.4\n", 0777);
  // One byte, shorter than the "#!" marker, so a check of the first two bytes must cope with a
  // short read.
  write_file(dir / "#", "#", 0755);
  // In this name and the next, only dots precede "exe", so neither counts as having a program
  // extension.
  write_file(dir / ".exe", "x");
  write_file(dir / "..exe", "x");
  write_file(dir / "report.exe.txt", "x");
  write_file(dir / "notes.txt", "x");
  fs::create_directories(dir / "folder.exe");
  // The link is judged by its target, a regular file.
  fs::create_symlink(dir / "Setup.EXE", dir / "link.exe");
  const struct {
    std::string path;
    bool executable;
  } cases[] = {
      {(dir / "Setup.EXE").string(), true},       {(dir / "run.bat").string(), true},
      {(dir / "a.Cmd").string(), true},           {(dir / "b.com").string(), true},
      {(dir / "tool").string(), true},            {(dir / "link.exe").string(), true},
      {(dir / ".exe").string(), false},           {(dir / "..exe").string(), false},
      {(dir / "report.exe.txt").string(), false}, {(dir / "notes.txt").string(), false},
      {(dir / "folder.exe").string(), false},     {(dir / "missing.exe").string(), false},
      {(dir / "elf").string(), true},             {(dir / "elf-read-only").string(), false},
      {(dir / "plain").string(), false},          {(dir / "mounted.pdf").string(), false},
      {(dir / "#").string(), false},
      {"", false},                                {std::string("a\0.exe", 6), false},
  };
  // The explicit length 6 in the last case keeps the NUL inside the path; without it the string
  // would end after "a".
  for (const auto& c : cases) EXPECT_EQ(OpenBook::is_executable(c.path), c.executable) << c.path;
}

TEST(AddressWithScheme, HttpGoesInFrontOfAnAddressWithoutAScheme) {
  // A colon alone does not make a scheme: in "example.com/a:b" it follows a slash, and in
  // "localhost:8080/x" a port follows it. "mailto:" counts without slashes, while "1http" fails
  // because a scheme starts with a letter.
  const std::pair<std::string, std::string> cases[] = {
      {"www.example.com", "http://www.example.com"},
      {"example.com/a:b", "http://example.com/a:b"},
      {"localhost:8080/x", "http://localhost:8080/x"},
      {"https://example.org", "https://example.org"},
      {"HTTP://example.org", "HTTP://example.org"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"file:///tmp/a.html", "file:///tmp/a.html"},
      {"svn+ssh://host/repo", "svn+ssh://host/repo"},
      {"1http://x", "http://1http://x"},
      {"", "http://"},
  };
  for (const auto& [url, address] : cases) EXPECT_EQ(address_with_scheme(url), address) << url;
}

}  // namespace
}  // namespace folio::books

// URL fetch: the URL line reader and the fetch of documents, their errors and temporary files.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/util.h"
#include "varkel/source/fieldsplit.h"
#include "varkel/source/input.h"
#include "varkel/source/linereader.h"
#include "varkel/base/options.h"
#include "varkel/base/workbuffers.h"
#include "varkel/write/outfiles.h"
#include "varkel/source/urlfetch.h"

namespace {

using Fields = std::vector<std::string>;

// Gathers each line getLine returns until it returns null, copying each one out of the single
// buffer that every call reuses; the buffer holds inputBufferSize bytes, which sets the
// line-length limit tested below.
std::vector<std::string> readAll(FILE* f, int dataType) {
  std::vector<char> buffer(inputBufferSize);
  std::vector<std::string> lines;
  while (char* line = getLine(f, buffer.data(), dataType)) lines.push_back(line);
  return lines;
}

// Makes document the text the URL reader serves, through HTCallClient, then reads it with no file
// and data type 3, as every URL read in these tests is done.
std::vector<std::string> urlLines(std::string document) {
  HTCallClient(document);
  return readAll(nullptr, 3);
}

TEST(UrlGetLine, DocumentLines) {
  struct Case {
    std::string document;
    Fields want;
  };
  // Blank lines inside the document come back as empty lines, while a final blank line, a lone
  // newline or an empty document give none; the CR of a CRLF ending is dropped; in the 7-byte case
  // the NUL cuts the text, so only "a" and "b" come back.
  const Case cases[] = {
      {"x\n\n", {"x"}},
      {"x\n\ny", {"x", "", "y"}},
      {"x\ny", {"x", "y"}},
      {"\n", {}},
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(urlLines(c.document), c.want) << c.document;
}

TEST(UrlGetLine, AlwaysTerminatesAndRefusesLongLines) {
  std::string doc = "abc\n";
  HTCallClient(doc);
  char buffer[8];
  // Filling the buffer with '#' first proves that urlGetLine writes the terminating NUL itself.
  memset(buffer, '#', sizeof buffer);
  // The result is the line length without its newline, 3 for "abc\n"; once the document is used up
  // the result is -1.
  EXPECT_EQ(urlGetLine(buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(urlGetLine(buffer, sizeof buffer), -1);

  // A line of inputBufferSize - 1 characters still fits, while one character more exits with
  // status 6 and the message below.
  EXPECT_EQ(urlLines(std::string(inputBufferSize - 1, 'u'))[0].size(),
            (size_t)inputBufferSize - 1);
  EXPECT_EXIT(urlLines(std::string(inputBufferSize, 'u')), ::testing::ExitedWithCode(6),
              "^Error 006: Input line too long! \\(More than 65000 characters!\\)\n$");
  // The limit follows the size the caller passes: 8 characters need 9 bytes with the terminator,
  // so an 8-byte buffer is too small.
  EXPECT_EXIT(
      {
        std::string tooLong = "12345678";
        HTCallClient(tooLong);
        urlGetLine(buffer, sizeof buffer);
      },
      ::testing::ExitedWithCode(6), "Input line too long");
}

TEST(UrlFetch, FileDocumentAndRefetch) {
  char path[] = "/tmp/urlfetch.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "one\ntwo\n", 8), 8);
  close(fd);
  std::string url = std::string("file://") + path;
  for (int pass = 0; pass < 2; pass++) {  // every pass fetches anew and reads from the start
    // urlFetch returns 0 when the file is there.
    EXPECT_EQ(urlFetch(url.c_str()), 0);
    EXPECT_EQ(readAll(nullptr, 3), (Fields{"one", "two"}));
  }
  unlink(path);
}

TEST(UrlFetch, MissingDocumentIsReportedAtFirstRead) {
  const char* url = "file:///nonexistent/varkel-test";
  // The message names both the URL and the file path, and the exit status is 224 (256 - 32).
  EXPECT_EXIT(
      {
        urlFetch(url);
        readAll(nullptr, 3);
      },
      ::testing::ExitedWithCode(256 - 32),
      "^URL not found. Check the data source \"file:///nonexistent/varkel-test\". \\(Couldn't "
      "open file /nonexistent/varkel-test\\)\n$");
  // An earlier document does not survive a failed fetch.
  EXPECT_EXIT(
      {
        std::string doc = "old\n";
        HTCallClient(doc);
        urlFetch(url);
        readAll(nullptr, 3);
      },
      ::testing::ExitedWithCode(256 - 32), "URL not found");
}

TEST(UrlFetch, ExitsRemoveTemporaryFiles) {
  char page[] = "urlfetch-test-page.html";
  // registerTempCleanup is called before the page stream is opened, so the exit at the failed read
  // can remove the page's temporary file.
  EXPECT_EXIT(
      {
        registerTempCleanup();
        frontEndSettings().pageName = page;
        openOutputStreams();
        fputs("new page\n", ofp);
        fflush(ofp);
        urlFetch("file:///nonexistent/varkel-test");
        readAll(nullptr, 3);
      },
      ::testing::ExitedWithCode(256 - 32), "URL not found");
  // The page was never finished, so its final name must not exist either.
  EXPECT_NE(access(page, F_OK), 0);
}

}  // namespace

// The carried files of a form description, found and unpacked without building the form: the same
// objects, settings, bytes and messages as the component's own reading gives.
#include "CarriedFiles.h"

#include <gtest/gtest.h>

#include "FileSrc.h"
#include "ObjectText.h"
#include "TestSupport.h"

namespace {

// Writes each byte as two upper-case hex digits, high half first, the form in which the braces of
// a binary property hold it in form text: byte 0x3C becomes "3C".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Builds the plain layout of a FileData value: the content's length as four little-endian bytes,
// then the content itself. A five-byte content gets the prefix 05 00 00 00.
std::string PlainValue(const std::string& content) {
  const auto n = static_cast<uint32_t>(content.size());
  return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)} +
         content;
}

// Builds the container layout by running the content through TCompressStream, so the expected
// value is whatever that compressor produces rather than a fixed byte string.
std::string ContainerValue(const std::string& content) {
  TReadOnlyMemoryStream in(content.data(), static_cast<int64_t>(content.size()));
  TMemoryStream out;
  TCompressStream().CompressStream(in, out, static_cast<int32_t>(content.size()));
  return std::string(reinterpret_cast<const char*>(out.Memory()),
                     static_cast<std::size_t>(out.Size()));
}

// The binary description of a form text.
TMemoryStream& Binary(const std::string& text, TMemoryStream& binary) {
  // Converts the form text to its binary description and rewinds the target, so the reader given
  // it starts at the first byte.
  TReadOnlyMemoryStream in(text.data(), static_cast<int64_t>(text.size()));
  ObjectTextToBinary(in, binary);
  binary.SetPosition(0);
  return binary;
}

// The repeated words give the compressor matches to find, and the licence's CRLF must come back
// byte for byte, since unpacked bytes are compared as they are.
const std::string Program = "#!/bin/sh\necho the program, repeated, repeated, repeated\n";
const std::string Licence = "Licence line one\r\nline two";

// The file sources of the installer's kind and the other ways that a description can hold one.
std::string Form() {
  return "object Form1: TForm1\n"
         "  object Label1: TLabel\n"
         "    Caption = 'no file source'\n"
         "  end\n"
         "  object FileSource1: TFileSource\n"
         "    Compress = True\n"
         "    Extension = '.exe'\n"
         "    Store = True\n"
         "    FileData = {" +
         Hex(ContainerValue(Program)) +
         "}\n"
         "  end\n"
         "  object FileSource2: TFileSource\n"
         "    Compress = False\n"
         "    Extension = '.txt'\n"
         "    Store = True\n"
         "    FileData = {" +
         Hex(PlainValue(Licence) + "ignored") +
         "}\n"
         "  end\n"
         // Store False: only a name, no file.
         "  object Named: TFileSource\n"
         "    Compress = False\n"
         "    FileName = 'elsewhere.txt'\n"
         "    Store = False\n"
         "  end\n"
         // The value comes before Compress and the later Extension: the reader unpacks it as a
         // plain value with the extension that stands before it.
         "  object Early: TFileSource\n"
         "    Extension = '.one'\n"
         "    FileData = {" +
         Hex(ContainerValue(Program)) +
         "}\n"
         "    Compress = True\n"
         "    Extension = '.two'\n"
         "  end\n"
         "end\n";
}

// Files are expected in the order they stand in the description. The entry for Early shows that
// only the settings read before its FileData count: ".one" and the default Compress of false, not
// the later True and ".two".
TEST(CarriedFilesTest, FindsTheFileSourcesWithTheSettingsThatTheirReaderSees) {
  TMemoryStream binary;
  const std::vector<TCarriedFile> files = FindCarriedFiles(Binary(Form(), binary));
  ASSERT_EQ(files.size(), 3u) << "Label1 and the file source without a value carry nothing";
  const struct {
    const char* name;
    const char* extension;
    bool compress;
    std::string value;
  } expected[] = {
      {"FileSource1", ".exe", true, ContainerValue(Program)},
      {"FileSource2", ".txt", false, PlainValue(Licence) + "ignored"},
      {"Early", ".one", false, ContainerValue(Program)},
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].Name, expected[i].name);
    EXPECT_EQ(files[i].Extension, expected[i].extension) << expected[i].name;
    EXPECT_EQ(files[i].Compress, expected[i].compress) << expected[i].name;
    EXPECT_EQ(files[i].Value, expected[i].value) << expected[i].name;
  }
}

// Each found file is unpacked two ways, through a real TFileSource given the same name and
// Compress, and through UnpackCarriedFile, and the message and bytes must agree.
// UnpackCarriedFile's message is expected to carry the "Error reading <name>.FileData: " prefix,
// so the test adds it to the component's message before comparing.
TEST(CarriedFilesTest, UnpacksAsTheComponentUnpacksIntoItsTemporaryFile) {
  TTempDir tmp(true);
  TMemoryStream binary;
  const std::vector<TCarriedFile> files = FindCarriedFiles(Binary(Form(), binary));
  ASSERT_EQ(files.size(), 3u);
  for (const TCarriedFile& file : files) {
    TFileSource component(nullptr);
    component.SetName(file.Name);
    component.SetCompress(file.Compress);
    std::string componentMessage;
    std::string own;
    try {
      TReadOnlyMemoryStream value(file.Value.data(), static_cast<int64_t>(file.Value.size()));
      component.ReadFileData(value);
      const TBytes bytes = ReadWholeFile(component.FileName());
      own.assign(bytes.begin(), bytes.end());
    } catch (const Exception& e) {
      componentMessage = "Error reading " + file.Name + ".FileData: " + e.Message();
    }
    TMemoryStream unpacked;
    std::string message;
    // Starts at -1 so that a count never set cannot equal the size of the unpacked stream.
    int64_t count = -1;
    try {
      count = UnpackCarriedFile(file, unpacked);
    } catch (const EReadError& e) {
      message = e.Message();
    }
    EXPECT_EQ(message, componentMessage) << file.Name;
    if (file.Name == "Early") {
      // The container taken for a plain value: its signature read as a size beyond the value.
      EXPECT_EQ(message, "Error reading Early.FileData: Stream read error");
    }
    // Bytes and count are compared only when both ways succeeded; on failure the equal messages
    // are the whole check.
    if (message.empty()) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(unpacked.Memory()),
                            static_cast<std::size_t>(unpacked.Size())),
                own)
          << file.Name;
      EXPECT_EQ(count, unpacked.Size()) << file.Name;
    }
  }
}

// FindCarriedFiles must reject these while finding, before any unpacking, with the same EReadError
// message that the form reader gives. Each case wraps its properties in a form with one file
// source named Source.
TEST(CarriedFilesTest, RefusesWhatTheReaderRefuses) {
  const struct {
    const char* what;
    std::string properties;
    const char* message;
  } cases[] = {
      {"a FileData that is no binary value", "    FileData = 'text'\n",
       "Error reading Source.FileData: Invalid property value"},
      {"a property that the component does not have", "    Colour = True\n",
       "Error reading Source.Colour: Property Colour does not exist"},
      {"a wrong value for a setting", "    Compress = 'yes'\n",
       "Error reading Source.Compress: Invalid property value"},
  };
  for (const auto& c : cases) {
    const std::string text =
        "object Form1: TForm1\n  object Source: TFileSource\n" + c.properties + "  end\nend\n";
    TMemoryStream binary;
    try {
      FindCarriedFiles(Binary(text, binary));
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
}

// A destination that takes nothing, as a full disk does.
class TRefusingStream : public TMemoryStream {
 public:
  // Reports zero bytes written for every request, so any caller that checks the count sees the
  // write fall short.
  int32_t Write(const void* /*buffer*/, int32_t /*count*/) override { return 0; }
};

// Keeps two failures apart: a destination that refuses bytes must surface as EWriteError with its
// bare message, while a bad container must surface as EReadError naming the component and
// property.
TEST(CarriedFilesTest, TellsADamagedValueFromADestinationThatFails) {
  TCarriedFile file{"FileSource1", ".exe", true, ContainerValue(Program)};
  {
    TRefusingStream full;
    try {
      UnpackCarriedFile(file, full);
      ADD_FAILURE() << "a full destination went unnoticed";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), "Stream write error") << "not the image's fault, so not wrapped";
    }
  }
  // Changes the byte at index 5 of the container's leading signature, so the read stops with
  // "Wrong file type" before any block is decoded.
  file.Value[5] = '1';  // "PMCS11"
  TMemoryStream unpacked;
  try {
    UnpackCarriedFile(file, unpacked);
    ADD_FAILURE() << "a damaged container went unnoticed";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Error reading FileSource1.FileData: Wrong file type");
  }
}

}  // namespace

/*
 * Tests CFileVersionInfo and the versionres helpers against version blocks built by hand and
 * against ELF files that carry such a block in a section named ".brenvik_version". Node describes
 * one block node, and Serialize turns a tree of nodes into bytes; by default it computes every
 * length, but each node can be made to lie about its length, value length, key terminator or
 * padding. Block starts from the valid tree given by ValidRoot and changes one detail, so each
 * table case differs from a good block in a single way. For every case the tests check the return
 * of CreateFromData or Create, the product version text and the translations. After any failure
 * the object must be left in the empty state that ExpectEmpty checks.
 */
#include "engine/FileVersionInfo.h"
#include "engine/VersionResource.h"

#include "support/TempFolder.h"

#include <QStringList>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using versionres::kFixedInfoSignature;

// ---- A version block builder that can also lie ------------------------------------------------------------

QByteArray Word(quint16 value)
{
    // The bytes are written little-endian whatever the host, matching the qFromLittleEndian read
    // of the block's first word in the running-module test.
    char bytes[2];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 2);
}

QByteArray Dword(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// Appends NULs until the size is a multiple of 4; when the array is already aligned it adds
// nothing.
void Pad(QByteArray& bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.append('\0');
}

// One node of a version block before serialization; the optional lengths and the two flags let a
// case make that node's header or layout lie.
struct Node
{
    std::u16string key;
    quint16 type = 0;
    QByteArray value;
    std::vector<Node> children;
    std::optional<quint16> length;      // the real length when not set
    std::optional<quint16> valueLength; // bytes (binary) or characters (text) when not set
    // When false, the key is written without its UTF-16 NUL.
    bool keyTerminated = true;
    // When false, the value follows the key directly, even if that leaves it off a 4-byte
    // boundary.
    bool padAfterKey = true;
};

Node MakeNode(std::u16string key, quint16 type, QByteArray value = QByteArray(),
              std::vector<Node> children = {})
{
    Node node;
    node.key = std::move(key);
    node.type = type;
    node.value = std::move(value);
    node.children = std::move(children);
    return node;
}

// Every node starts on a 32-bit boundary of the block, so padding counted from the node's start is right.
QByteArray Serialize(const Node& node)
{
    // Six zero bytes stand in for the header (length, value length, type) until the sizes are
    // known at the end.
    QByteArray out(6, '\0');
    for (char16_t c : node.key)
        out += Word(c);
    if (node.keyTerminated)
        out += Word(0);
    if (node.padAfterKey)
        Pad(out);
    out += node.value;
    for (const Node& child : node.children)
    {
        // Each child starts aligned, so the padding after the value or the previous child counts
        // in this node's length, while nothing is padded after the last child.
        Pad(out);
        out += Serialize(child);
    }
    // The default length is everything written so far: header, key, value and all children with
    // the padding between them.
    const quint16 length = node.length.value_or(static_cast<quint16>(out.size()));
    // Type 1 marks text, whose value length counts UTF-16 units, so "abc" with its NUL is 8 bytes
    // but 4 units; type 0 counts bytes.
    const qsizetype units = node.type == 1 ? node.value.size() / 2 : node.value.size();
    const quint16 valueLength = node.valueLength.value_or(static_cast<quint16>(units));
    // Overwrites the six placeholder bytes with the real or lying header.
    out.replace(0, 6, Word(length) + Word(valueLength) + Word(node.type));
    return out;
}

// Builds 13 DWORDs (52 bytes): signature, structure version, file version, product version, then
// seven more in which only the fourth, the file type, is 1.
QByteArray FixedInfo(quint32 productMS, quint32 productLS, quint32 signature = kFixedInfoSignature)
{
    QByteArray bytes = Dword(signature) + Dword(0x00010000);
    bytes += Dword(0x00010000) + Dword(0x00000001); // file version 1.0.0.1
    bytes += Dword(productMS) + Dword(productLS);
    for (int i = 0; i < 7; ++i)
        bytes += Dword(i == 3 ? 1 : 0);
    return bytes;
}

// A text node whose value is the UTF-16 little-endian characters followed by a NUL unit.
Node Text(const std::u16string& key, const std::u16string& value)
{
    Node node = MakeNode(key, 1);
    for (char16_t c : value)
        node.value += Word(c);
    node.value += Word(0);
    return node;
}

// The default entry is language 0x0407 with code page 1200; read back as one little-endian DWORD
// it is 0x04B00407, the value the tests expect from Translation(0).
Node Translation(QByteArray entries = Word(0x0407) + Word(1200))
{
    return MakeNode(u"Translation", 0, std::move(entries));
}

// A text-type container whose only content is its child nodes.
Node VarFileInfo(std::vector<Node> vars = {Translation()})
{
    return MakeNode(u"VarFileInfo", 1, {}, std::move(vars));
}

// The table key is the language 0x0407 and code page 0x04b0 in hex, the same pair the default
// translation holds.
Node StringFileInfo()
{
    Node table = MakeNode(u"040704b0", 1, {},
                          {Text(u"ProductName", u"Brenvik Drivers"), Text(u"ProductVersion", u"2.1.0.15")});
    return MakeNode(u"StringFileInfo", 1, {}, {table});
}

// Product 2.1.0.15, file 1.0.0.1, one translation (German, Unicode).
Node ValidRoot()
{
    // Each product DWORD splits into a high and a low 16-bit part: 0x00020001 gives 2.1 and
    // 0x0000000F gives 0.15, hence 2.1.0.15.
    return MakeNode(u"VS_VERSION_INFO", 0, FixedInfo(0x00020001, 0x0000000F),
                    {StringFileInfo(), VarFileInfo()});
}

// Serialize recomputes every length the change leaves unset, so a case lies only where it sets a
// length or a flag itself.
QByteArray Block(const std::function<void(Node&)>& change)
{
    Node root = ValidRoot();
    change(root);
    return Serialize(root);
}

// Just a header and the root key, with no NUL before the block ends.
QByteArray UnterminatedRoot()
{
    Node root = MakeNode(u"VS_VERSION_INFO", 0);
    root.keyTerminated = false;
    return Serialize(root);
}

// Relies on VarFileInfo being the root's second child; at() throws if a case has removed it.
Node& VarsOf(Node& root)
{
    return root.children.at(1);
}

Node& TranslationOf(Node& root)
{
    return VarsOf(root).children.at(0);
}

// A copy in a buffer of exactly the block's size, so a sanitizer build catches any read past its end.
class ExactBuffer
{
public:
    // At least one byte is allocated so an empty block still has a buffer, while the view keeps
    // the real size of 0.
    explicit ExactBuffer(const QByteArray& bytes) : m_bytes(new char[std::max<qsizetype>(bytes.size(), 1)])
    {
        std::memcpy(m_bytes.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
        // fromRawData does not copy, so the view is only usable while this object and m_bytes
        // live.
        m_view = QByteArray::fromRawData(m_bytes.get(), bytes.size());
    }
    const QByteArray& Bytes() const { return m_view; }

private:
    std::unique_ptr<char[]> m_bytes;
    QByteArray m_view;
};

// The state expected after a failed parse; Translation(0) must return 0 even though there is no
// entry 0.
void ExpectEmpty(const CFileVersionInfo& info)
{
    EXPECT_FALSE(info.IsValid());
    EXPECT_EQ(info.GetProductVersionString(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(info.FixedInfo().signature, 0u);
    EXPECT_EQ(info.FixedInfo().productVersionMS, 0u);
    EXPECT_EQ(info.FixedInfo().fileVersionLS, 0u);
    EXPECT_EQ(info.TranslationCount(), 0);
    EXPECT_EQ(info.Translation(0), 0u);
}

TEST(FileVersionInfoTest, HandBuiltBlocks)
{
    // valid is an int because CreateFromData returns 1 or 0; the defaults for version and
    // translations are what a failed parse must report.
    struct Case
    {
        const char* name;
        QByteArray block;
        int valid;
        const char* version = "0.0.0.0";
        int translations = 0;
    };
    // The untouched block, used as is and as the source of the cut-short cases.
    const QByteArray valid = Serialize(ValidRoot());
    const Case cases[] = {
        {"valid block: the product version, not the file version", valid, 1, "2.1.0.15", 1},
        {"parts are unsigned 16-bit numbers",
         Block([](Node& r) { r.value = FixedInfo(0xFFFF0000, 0x0000FFFF); }), 1, "65535.0.0.65535", 1},
        {"two translations", Block([](Node& r) { TranslationOf(r).value += Word(0x0409) + Word(1252); }), 1,
         "2.1.0.15", 2},
        {"an empty translation array is still there", Block([](Node& r) { TranslationOf(r).value.clear(); }),
         1, "2.1.0.15", 0},
        {"VarFileInfo before StringFileInfo", Block([](Node& r) { std::swap(r.children[0], r.children[1]); }),
         1, "2.1.0.15", 1},
        {"keys compare without regard to case",
         Block(
             [](Node& r)
             {
                 // Only the case of the keys changes, so a match that respects case would miss
                 // both nodes.
                 VarsOf(r).key = u"VARFILEINFO";
                 TranslationOf(r).key = u"translation";
             }),
         1, "2.1.0.15", 1},
        {"padding after the block", valid + QByteArray(12, '\0'), 1, "2.1.0.15", 1},
        {"a broken string table is not on the way",
         Block([](Node& r) { r.children[0].children[0].children[0].valueLength = 200; }), 1, "2.1.0.15", 1},

        // short blocks
        {"empty", QByteArray(), 0},
        {"shorter than a node header", valid.left(4), 0},
        {"cut inside the fixed information", valid.left(60), 0},
        {"cut inside the translation", valid.left(valid.size() - 2), 0},

        // the fixed information
        {"wrong fixed-info signature",
         Block([](Node& r) { r.value = FixedInfo(0x00020001, 15, 0xFEEF04BE); }), 0},
        {"fixed information of 40 bytes",
         Block([](Node& r) { r.value = FixedInfo(0x00020001, 15).left(40); }), 0},
        {"fixed information without a value", Block([](Node& r) { r.value.clear(); }), 0},

        // no translation
        {"no VarFileInfo", Block([](Node& r) { r.children.pop_back(); }), 0},
        {"VarFileInfo without Translation", Block([](Node& r) { TranslationOf(r).key = u"Translations"; }),
         0},
        {"VarFileInfo without children", Block([](Node& r) { VarsOf(r).children.clear(); }), 0},

        // lengths that lie
        {"root length past the end",
         Block([](Node& r) { r.length = static_cast<quint16>(Serialize(r).size() + 4); }), 0},
        {"root length ends before the translation",
         Block([](Node& r) { r.length = static_cast<quint16>(Serialize(r).size() - 8); }), 0},
        {"child length past its parent",
         Block([](Node& r) { VarsOf(r).length = static_cast<quint16>(Serialize(VarsOf(r)).size() + 8); }), 0},
        {"fixed-info length past the node",
         Block(
             [](Node& r)
             {
                 // With no children the node ends right after the 52 bytes of fixed information,
                 // so a value length of 56 claims 4 bytes that are not in the node.
                 r.children.clear();
                 r.valueLength = 56;
             }),
         0},
        {"translation length past the node", Block([](Node& r) { TranslationOf(r).valueLength = 200; }), 0},
        {"text length counts characters, not bytes",
         Block(
             [](Node& r)
             {
                 // The comment node goes ahead of Translation so that its lying length is met on
                 // the way to the translation.
                 VarsOf(r).children.insert(VarsOf(r).children.begin(), Text(u"Comment", u"abc"));
                 VarsOf(r).children.front().valueLength = 8; // the 8 bytes of "abc\0", read as 16
             }),
         0},
        {"root length 0", Block([](Node& r) { r.length = 0; }), 0},
        {"child length 0", Block([](Node& r) { r.children[0].length = 0; }), 0},
        {"child length shorter than a header", Block([](Node& r) { r.children[0].length = 4; }), 0},
        {"sibling length off by one",
         Block(
             [](Node& r)
             {
                 r.children[0] = MakeNode(u"Comments", 1); // 6 + 18 bytes: ends on a boundary
                 r.children[0].length = 25;                // the next node is then looked for 4 bytes late
             }),
         0},
        {"fixed information not on a 32-bit boundary", Block([](Node& r) { r.padAfterKey = false; }), 0},
        {"translation not on a 32-bit boundary", Block([](Node& r) { TranslationOf(r).padAfterKey = false; }),
         0},

        // keys not NUL-terminated
        {"root key runs to the end of the block", UnterminatedRoot(), 0},
        {"translation key runs past its node",
         Block(
             [](Node& r)
             {
                 // No NUL, no padding and no value: the key's last unit is the node's last byte,
                 // so no terminator lies inside the node.
                 TranslationOf(r).keyTerminated = false;
                 TranslationOf(r).padAfterKey = false;
                 TranslationOf(r).value.clear();
             }),
         0},
        {"translation key's NUL lies just past its node",
         Block(
             [](Node& r)
             {
                 // Without a value the node is only its header and its key.
                 TranslationOf(r).value.clear();
                 TranslationOf(r).length = 6 + 22; // "Translation" without its NUL
             }),
         0},
        {"translation node cut inside its key", Block([](Node& r) { TranslationOf(r).length = 16; }), 0},
    };
    // Every case is parsed by a fresh object, so no state carries over between cases.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The exact-size copy makes any read past the case's bytes land outside the allocation.
        const ExactBuffer buffer(c.block);
        CFileVersionInfo info;
        // The return must match for valid and invalid blocks alike, and the version and count
        // checks that follow run in both cases.
        EXPECT_EQ(info.CreateFromData(buffer.Bytes()), c.valid);
        EXPECT_EQ(info.GetProductVersionString(), QString::fromLatin1(c.version));
        EXPECT_EQ(info.TranslationCount(), c.translations);
        if (!c.valid)
        {
            ExpectEmpty(info);
        }
        else
        {
            // The first entry is 0x0407 with 1200 in every valid case that has one, so it reads as
            // 0x04B00407; with an empty translation array it must read as 0.
            EXPECT_EQ(info.Translation(0), c.translations > 0 ? 0x04B00407u : 0u);
        }
    }
}

TEST(FileVersionInfoTest, FixedInformationIsCopiedWhole)
{
    CFileVersionInfo info;
    // The valid root holds the fixed information that FixedInfo builds with its default signature.
    ASSERT_EQ(info.CreateFromData(Serialize(ValidRoot())), 1);
    const versionres::FixedFileInfo& fixed = info.FixedInfo();
    EXPECT_EQ(fixed.signature, kFixedInfoSignature);
    EXPECT_EQ(fixed.structVersion, 0x00010000u);
    EXPECT_EQ(fixed.fileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed.fileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed.productVersionMS, 0x00020001u);
    EXPECT_EQ(fixed.productVersionLS, 0x0000000Fu);
    EXPECT_EQ(fixed.fileType, 1u);
    EXPECT_EQ(fixed.fileDateLS, 0u);
}

TEST(FileVersionInfoTest, QueryFindsValuesByPath)
{
    // Query works on the serialized bytes directly, with no CFileVersionInfo in between.
    const QByteArray block = Serialize(ValidRoot());
    // Offsets: the root key ends at 38 and is padded to 40; the fixed information is 52 bytes.
    struct Case
    {
        const char* path;
        std::optional<QByteArray> value;
    };
    // Both the empty path and "\" give the fixed information; keys match in any case, and paths
    // that skip a level, name a missing key or go below a leaf give nothing.
    const Case cases[] = {
        {"\\", FixedInfo(0x00020001, 0x0000000F)},
        {"", FixedInfo(0x00020001, 0x0000000F)},
        {"\\VarFileInfo\\Translation", Word(0x0407) + Word(1200)},
        {"\\varfileinfo\\TRANSLATION", Word(0x0407) + Word(1200)},
        {"\\StringFileInfo\\040704b0\\ProductVersion", Text(u"", u"2.1.0.15").value},
        {"\\StringFileInfo\\040704B0\\ProductName", Text(u"", u"Brenvik Drivers").value},
        {"\\StringFileInfo\\040704b0\\CompanyName", std::nullopt},
        {"\\StringFileInfo\\ProductName", std::nullopt},
        {"\\Translation", std::nullopt},
        {"\\VarFileInfo\\Translation\\More", std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // A found value is an offset and a size within the block, so the check compares exactly
        // those bytes.
        const std::optional<versionres::Value> value = versionres::Query(block, QString::fromLatin1(c.path));
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value)
        {
            EXPECT_EQ(block.mid(value->offset, value->size), *c.value);
        }
    }
    // The header is 6 bytes and "VS_VERSION_INFO" with its NUL is 16 units or 32 bytes, so the key
    // ends at 38 and the padding moves the fixed information to 40.
    EXPECT_EQ(versionres::Query(block, u"\\")->offset, 40);

    // A string whose length lies is refused when it is on the way.
    Node root = ValidRoot();
    // Index 1 of the string table is ProductVersion; ProductName, at index 0, comes before it, so
    // a search for ProductName never reads the lying length.
    root.children[0].children[0].children[1].valueLength = 200;
    EXPECT_FALSE(versionres::Query(Serialize(root), u"\\StringFileInfo\\040704b0\\ProductVersion"));
    EXPECT_TRUE(versionres::Query(Serialize(root), u"\\StringFileInfo\\040704b0\\ProductName"));
}

TEST(FileVersionInfoTest, NullPathChangesNothing)
{
    CFileVersionInfo info;
    ASSERT_EQ(info.CreateFromData(Serialize(ValidRoot())), 1);
    // A null path returns 0 but, unlike the empty string in the next test, keeps what was parsed
    // before.
    EXPECT_EQ(info.Create(QString()), 0);
    EXPECT_TRUE(info.IsValid());
    EXPECT_EQ(info.GetProductVersionString(), QStringLiteral("2.1.0.15"));
    EXPECT_EQ(info.TranslationCount(), 1);
    EXPECT_EQ(info.Translation(0), 0x04B00407u);
}

TEST(FileVersionInfoTest, FailedCreateEmptiesTheObject)
{
    const TempFolder folder;
    const QString plain = folder.Write(QStringLiteral("plain.txt"), "no version here");
    struct Case
    {
        const char* name;
        QString path;
    };
    const Case cases[] = {
        {"a file without a version", plain},
        {"a missing file", folder.FilePath(QStringLiteral("missing"))},
        {"an empty path", QStringLiteral("")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFileVersionInfo info;
        // Each case starts from a filled object, so a failed Create is seen to clear earlier data
        // and not just leave a fresh object empty.
        ASSERT_EQ(info.CreateFromData(Serialize(ValidRoot())), 1);
        EXPECT_EQ(info.Create(c.path), 0);
        ExpectEmpty(info);
    }
}

// ---- Executable files ------------------------------------------------------------------------------------

struct Section
{
    std::string name;
    QByteArray data;
    // With SHT_NOBITS the section gets a header and a size but no bytes in the file.
    quint32 type = SHT_PROGBITS;
};

// An ELF64 file of this machine's byte order: header, section contents, the name table, the section headers
// (0 is the null section, then the given ones, then the name table). change may tamper with the headers.
QByteArray Elf(const std::vector<Section>& sections,
               const std::function<void(Elf64_Ehdr&, std::vector<Elf64_Shdr>&, QByteArray&)>& change = {})
{
    // The body starts with room for the ELF header, which is written last so that change can still
    // alter it.
    QByteArray body(sizeof(Elf64_Ehdr), '\0');
    // Section 0 is the null section, left all zero.
    std::vector<Elf64_Shdr> headers(1, Elf64_Shdr{});
    // The name table starts with a NUL so that name offset 0 is the empty name of the null
    // section.
    QByteArray names(1, '\0');
    // Records where the name and the contents start, appends the contents unless the type is
    // SHT_NOBITS, then aligns the body to 8 bytes.
    auto add = [&](const std::string& name, const QByteArray& data, quint32 type)
    {
        Elf64_Shdr header{};
        header.sh_name = static_cast<Elf64_Word>(names.size());
        names += QByteArray::fromStdString(name) + '\0';
        header.sh_type = type;
        header.sh_offset = static_cast<Elf64_Off>(body.size());
        header.sh_size = static_cast<Elf64_Xword>(data.size());
        if (type != SHT_NOBITS)
            body += data;
        while (body.size() % 8 != 0)
            body += '\0';
        headers.push_back(header);
    };
    for (const Section& s : sections)
        add(s.name, s.data, s.type);
    // The name table's own name has to be in the table before the table is written, so it is added
    // with no contents and patched below.
    const qsizetype namesAt = body.size();
    add(".shstrtab", QByteArray(), SHT_STRTAB);
    // The contents go at namesAt, where add left the body once the last section was aligned.
    body += names; // the name table's contents, now complete
    headers.back().sh_offset = static_cast<Elf64_Off>(namesAt);
    headers.back().sh_size = static_cast<Elf64_Xword>(names.size());
    while (body.size() % 8 != 0)
        body += '\0';

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    // The headers are copied from host structures byte for byte, so the byte-order mark must name
    // the host's order.
    header.e_ident[EI_DATA] = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    // The section headers follow the body, after everything above has been aligned.
    header.e_shoff = static_cast<Elf64_Off>(body.size());
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = static_cast<Elf64_Half>(headers.size());
    // The name table is always the last section.
    header.e_shstrndx = static_cast<Elf64_Half>(headers.size() - 1);
    // change runs after every header value is set and before any is written, so it sees the final
    // values and can read the body's size.
    if (change)
        change(header, headers, body);
    // Replaces the placeholder at the start of the body with the finished header.
    body.replace(0, sizeof header, QByteArray(reinterpret_cast<const char*>(&header), sizeof header));
    for (const Elf64_Shdr& h : headers)
        body += QByteArray(reinterpret_cast<const char*>(&h), sizeof h);
    return body;
}

TEST(FileVersionInfoTest, ExecutableFiles)
{
    using Headers = std::vector<Elf64_Shdr>;
    const QByteArray block = Serialize(ValidRoot());
    // Sections in the good layout: 0 null, 1 .text, 2 .brenvik_version, 3 .shstrtab.
    const std::vector<Section> good = {{".text", QByteArray(24, '\x90')}, {".brenvik_version", block}};
    // The version section is number 2 in good.
    struct Case
    {
        const char* name;
        QByteArray file;
        int valid;
    };
    const Case cases[] = {
        {"version section", Elf(good), 1},
        {"version section first", Elf({{".brenvik_version", block}, {".data", "x"}}), 1},
        {"extended section numbering",
         Elf(good,
             [](Elf64_Ehdr& h, Headers& s, QByteArray&)
             {
                 // Extended numbering moves the real count into section 0's sh_size and the name
                 // table index into its sh_link, leaving e_shnum 0 and e_shstrndx SHN_XINDEX.
                 s[0].sh_size = h.e_shnum;
                 s[0].sh_link = h.e_shstrndx;
                 h.e_shnum = 0;
                 h.e_shstrndx = SHN_XINDEX;
             }),
         1},
        {"no version section", Elf({{".text", QByteArray(24, '\x90')}}), 0},
        {"a longer name", Elf({{".brenvik_version2", block}}), 0},
        {"a shorter name", Elf({{".brenvik_versio", block}}), 0},
        {"empty version section", Elf({{".brenvik_version", QByteArray()}}), 0},
        {"version section without contents", Elf({{".brenvik_version", block, SHT_NOBITS}}), 0},
        {"a block that lies", Elf({{".brenvik_version", block.left(block.size() - 4)}}), 0},
        {"section contents past the end",
         Elf(good, [](Elf64_Ehdr&, Headers& s, QByteArray& body)
             { s[2].sh_offset = static_cast<Elf64_Off>(body.size()) + 4096; }),
         0},
        {"section size past the end",
         Elf(good, [](Elf64_Ehdr&, Headers& s, QByteArray&) { s[2].sh_size = ~Elf64_Xword{0} - 8; }), 0},
        {"section offset wraps around",
         Elf(good, [](Elf64_Ehdr&, Headers& s, QByteArray&) { s[2].sh_offset = ~Elf64_Off{0} - 8; }), 0},
        {"section name past the name table",
         Elf(good, [](Elf64_Ehdr&, Headers& s, QByteArray&) { s[2].sh_name = 100000; }), 0},
        {"section headers past the end",
         Elf(good, [](Elf64_Ehdr& h, Headers&, QByteArray&) { h.e_shoff += 64; }), 0},
        {"section count past the end",
         Elf(good, [](Elf64_Ehdr& h, Headers&, QByteArray&) { h.e_shnum = 60000; }), 0},
        {"name table index out of range",
         Elf(good, [](Elf64_Ehdr& h, Headers&, QByteArray&) { h.e_shstrndx = h.e_shnum; }), 0},
        {"name table without contents",
         Elf(good, [](Elf64_Ehdr& h, Headers& s, QByteArray&) { s[h.e_shstrndx].sh_type = SHT_NOBITS; }), 0},
        {"section headers too small",
         Elf(good, [](Elf64_Ehdr& h, Headers&, QByteArray&) { h.e_shentsize = 40; }), 0},
        {"no section headers", Elf(good, [](Elf64_Ehdr& h, Headers&, QByteArray&) { h.e_shoff = 0; }), 0},
        {"32-bit file",
         Elf(good, [](Elf64_Ehdr& h, Headers&, QByteArray&) { h.e_ident[EI_CLASS] = ELFCLASS32; }), 0},
        {"other byte order",
         Elf(good, [](Elf64_Ehdr& h, Headers&, QByteArray&)
             { h.e_ident[EI_DATA] = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2MSB : ELFDATA2LSB; }),
         0},
        {"shorter than the ELF header", Elf(good).left(40), 0},
        {"cut before the section headers", Elf(good).left(Elf(good).size() - 8), 0},
        {"not an executable", QByteArray("#!/bin/sh\necho 1.0.0.1\n"), 0},
    };
    // Every case is written to the same file name, so each write replaces the previous case's
    // file.
    const TempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString path = folder.Write(QStringLiteral("program"), c.file);
        ASSERT_FALSE(path.isEmpty());
        CFileVersionInfo info;
        // Create reads the file from disk, unlike CreateFromData in the tests above.
        EXPECT_EQ(info.Create(path), c.valid);
        EXPECT_EQ(info.GetProductVersionString(), QString::fromLatin1(c.valid ? "2.1.0.15" : "0.0.0.0"));
        if (c.valid)
        {
            // For a valid file the section's contents come back byte for byte as the serialized
            // block.
            EXPECT_EQ(versionres::ReadFromFile(path), block);
        }
        else
        {
            ExpectEmpty(info);
        }
    }
}

// ---- The running program ---------------------------------------------------------------------------------

TEST(FileVersionInfoTest, RunningModuleCarriesProjectVersion)
{
    // The project version with its missing parts as 0, each a 16-bit number.
    QStringList parts = QStringLiteral(BRENVIK_PROJECT_VERSION).split(QLatin1Char('.'));
    // A shorter project version is padded with zero parts: "2.1" becomes 2.1.0.0.
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    const QString expected = parts.join(QLatin1Char('.'));
    const quint32 ms = parts[0].toUInt() << 16 | parts[1].toUInt();
    const quint32 ls = parts[2].toUInt() << 16 | parts[3].toUInt();

    const QString self = versionres::RunningModulePath();
    ASSERT_FALSE(self.isEmpty());
    // The module path and /proc/self/exe both name the running test program, so both must give the
    // same answers.
    for (const QString& path : {self, QStringLiteral("/proc/self/exe")})
    {
        SCOPED_TRACE(path.toStdString());
        CFileVersionInfo info;
        ASSERT_EQ(info.Create(path), 1);
        EXPECT_EQ(info.GetProductVersionString(), expected);
        EXPECT_EQ(info.FixedInfo().productVersionMS, ms);
        EXPECT_EQ(info.FixedInfo().productVersionLS, ls);
        EXPECT_EQ(info.FixedInfo().fileVersionMS, ms);
        EXPECT_EQ(info.FixedInfo().fileVersionLS, ls);
        // The file version is expected to equal the product version, as both are compared with ms
        // and ls.
        EXPECT_EQ(info.FixedInfo().fileType, versionres::kFileTypeApplication);
        ASSERT_EQ(info.TranslationCount(), 1);
        EXPECT_EQ(info.Translation(0), 0x04B00407u);
    }

    // The whole block is there once, and its string table says the same.
    const std::optional<QByteArray> block = versionres::ReadFromFile(self);
    ASSERT_TRUE(block);
    ASSERT_GE(block->size(), 2);
    // The block's first word is its length, so equality means ReadFromFile returned the whole
    // block with nothing after it.
    EXPECT_EQ(qFromLittleEndian<quint16>(block->constData()), block->size());
    struct Text
    {
        const char16_t* key;
        QString value;
    };
    const Text texts[] = {
        {u"\\StringFileInfo\\040704b0\\ProductVersion", expected},
        {u"\\StringFileInfo\\040704b0\\FileVersion", expected},
        {u"\\StringFileInfo\\040704b0\\ProductName", QStringLiteral("Brenvik Drivers")},
    };
    for (const Text& t : texts)
    {
        const std::optional<versionres::Value> value = versionres::Query(*block, t.key);
        ASSERT_TRUE(value);
        ASSERT_EQ(value->size, (t.value.size() + 1) * 2);
        // Reads exactly the characters of the expected value from the found offset, leaving out
        // the NUL.
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(block->constData() + value->offset),
                                     t.value.size()),
                  t.value);
    }
}
} // namespace

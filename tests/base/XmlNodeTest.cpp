/*
 * Checks the XML document and node wrappers in both directions: text is parsed and read back
 * through the root, child, text and attribute readers, and trees are built node by node, then
 * printed or read. The calls that report a status give 0 for success and -1 for refusal. A lookup
 * that finds nothing gives an empty reference or a null pointer, so tests assert a node before
 * using it where its absence is in question. The final test places its input against an unreadable
 * page, which turns a read past the end into a crash.
 */
#include "base/XmlNode.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

using RPC::CXmlDocumentRef;
using RPC::CXmlNode;
using RPC::CXmlNodeRef;

TEST(XmlNode, FindsChildrenByNameAndIndex) {
    CXmlDocumentRef document;
    ASSERT_EQ(document.parse("<r><Item>a</Item><Other/><Item>b</Item><Item>c</Item></r>"), 0);
    CXmlNodeRef root = document.getRoot();
    ASSERT_TRUE(root);
    // The index counts children of the given name from zero: Other stands between the Items and is
    // skipped, so 2 reaches "c" and 3 finds nothing.
    EXPECT_STREQ(root.getChild("Item", 2)->getText(), "c");
    EXPECT_FALSE(root.getChild("Item", 3));
    // With a null name the index has no effect: 5 lies beyond the four children, yet the first
    // child comes back.
    EXPECT_STREQ(root.getChild(nullptr, 5)->getText(), "a");
    // An empty reference can itself be asked for a child and gives another empty one, so a chain
    // of lookups needs a test at its end only.
    EXPECT_FALSE(root.getChild("Item", 3).getChild("x"));
    // An element without text reads as null, as an empty string or as 0, depending on the reader;
    // callers of getText must expect the null.
    EXPECT_EQ(root->getChild("Other")->getText(), nullptr);
    EXPECT_EQ(root->getChild("Other")->getTextString(), "");
    EXPECT_EQ(root->getChild("Other")->getTextInt(), 0);
}

TEST(XmlNode, Numbers) {
    CXmlNode node("n", nullptr, false);
    ASSERT_EQ(node.addChildUInt("u", UINT_MAX, false), 0);
    ASSERT_EQ(node.addChildInt("i", -1, false), 0);
    EXPECT_STREQ(node.getChild("u")->getText(), "4294967295");
    EXPECT_EQ(node.getChild("i")->getTextInt(), -1);

    CXmlDocumentRef document;
    ASSERT_EQ(document.parse("<r a=\"12ab\" b=\"-5\" c=\" 7\" d=\"99999999999\"/>"), 0);
    const CXmlNode* root = document.getRoot();
    // The unsigned reader takes digits from the very first character and stops at the first other
    // one: "12ab" gives 12, while a sign or a blank in front gives 0. A value too large is held at
    // UINT_MAX.
    EXPECT_EQ(root->getAttributeUInt("a"), 12u);
    EXPECT_EQ(root->getAttributeUInt("b"), 0u);
    EXPECT_EQ(root->getAttributeUInt("c"), 0u);
    EXPECT_EQ(root->getAttributeUInt("d"), UINT_MAX);
    EXPECT_EQ(root->getAttributeUInt("missing"), 0u);
    // The signed reader differs: it accepts the minus sign and skips the leading blank that make
    // the unsigned one answer 0.
    EXPECT_EQ(root->getAttributeInt("b"), -5);
    EXPECT_EQ(root->getAttributeInt("c"), 7);
    EXPECT_EQ(root->getAttribute("missing"), nullptr);
}

TEST(XmlNode, BuildsAndPrintsADocument) {
    CXmlDocumentRef document;
    CXmlNode* root = document.create("1.0", "UTF-8", nullptr);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->setNameAndText("Response", nullptr, false), 0);
    ASSERT_EQ(root->addChildElement("Result", "OK", false), 0);
    ASSERT_EQ(root->addChildString("Note", "<a & b>", false), 0);
    ASSERT_EQ(root->addChildString("Raw", "<a & b>", true), 0);
    // Each level is indented by four spaces and an element holding plain text stays on one line,
    // while a CDATA section gets a line of its own. The last argument of addChildString chooses
    // between escaping and CDATA.
    EXPECT_EQ(document.print(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Response>\n    <Result>OK</Result>\n"
              "    <Note>&lt;a &amp; b&gt;</Note>\n    <Raw>\n        <![CDATA[<a & b>]]>\n    </Raw>\n</Response>\n");
    EXPECT_EQ(document.getRoot(), root);
    EXPECT_STREQ(root->getChild("Result")->getText(), "OK");
    // A CDATA section cannot hold its own end.
    EXPECT_EQ(root->addChildString("Bad", "x]]><y/>", true), -1);
}

TEST(XmlNode, SettingTextNeedsATextChild) {
    CXmlNode node("n", nullptr, false);
    ASSERT_EQ(node.addChildElement("c", "x", false), 0);
    // The node's one child is an element, so there is no text child to replace and the call is
    // refused.
    EXPECT_EQ(node.setNameAndText("m", "t", false), -1);
    EXPECT_EQ(node.getText(), nullptr);
    EXPECT_EQ(node.setNameAndText(nullptr, "t", false), -1);

    CXmlNode text("t", "one", false);
    EXPECT_EQ(text.setNameAndText("u", "two", false), 0);
    EXPECT_STREQ(text.getText(), "two");
}

TEST(XmlNode, AddedChildrenAreCopiesWithWrappersOfTheirOwn) {
    CXmlNode item("Item", nullptr, false);
    ASSERT_EQ(item.addChildElement("DeviceID", "3402", false), 0);
    CXmlDocumentRef document;
    CXmlNode* root = document.create("1.0", "GB2312", nullptr);
    ASSERT_EQ(root->setNameAndText("Query", nullptr, false), 0);
    ASSERT_EQ(root->addChild(item), 0);
    // The same item is added twice on purpose: each call must make a separate copy, which the
    // pointer comparisons below confirm.
    ASSERT_EQ(root->addChild(item), 0);
    CXmlNode* first = root->getChild("Item", 0);
    CXmlNode* second = root->getChild("Item", 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, &item);
    EXPECT_NE(first, second);
    EXPECT_STREQ(second->getChild("DeviceID")->getText(), "3402");
    // Changes the source after it was added; the copy in the tree must still read "3402".
    EXPECT_EQ(item.getChild("DeviceID")->setNameAndText("DeviceID", "9", false), 0);
    EXPECT_STREQ(first->getChild("DeviceID")->getText(), "3402");
}

TEST(XmlNode, ParseFailures) {
    CXmlDocumentRef document;
    EXPECT_EQ(document.parse("just text"), -1);
    EXPECT_EQ(document.parse("<a><b></a>"), -1);
    EXPECT_EQ(document.parse(nullptr), -1);
    EXPECT_EQ(document.getRoot(), nullptr);

    // Nesting that would exhaust the recursive parser's stack is refused; real documents pass.
    std::string deep;
    // One hundred thousand open levels: the call has to come back with -1 instead of overflowing
    // the stack.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    EXPECT_EQ(document.parse(deep.c_str()), -1);
    std::string fine = "<r>";
    // The groups are siblings, so the depth stays at three elements (r, b, c) however many are
    // added.
    for (int i = 0; i < 100; ++i)
        fine += "<a x=\"1\"/><b><c>t</c></b><!-- note -->";
    EXPECT_EQ(document.parse((fine + "</r>").c_str()), 0);
}

// The text with its terminating zero at the very end of a readable page, the next page unmapped, so that a
// parser that reads past the terminator faults.
class TextAtPageEnd {
public:
    // The text and its terminator must fit into one page, or m_text would point in front of the
    // mapping.
    explicit TextAtPageEnd(std::string_view text) {
        m_page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* mapped = ::mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(mapped, MAP_FAILED);
        m_memory = static_cast<char*>(mapped);
        ::mprotect(m_memory + m_page, m_page, PROT_NONE);
        // With a page of 4096 bytes and a text of 10, the text starts at offset 4085 and its
        // terminator lands on 4095, the last readable byte.
        m_text = m_memory + m_page - text.size() - 1;
        std::memcpy(m_text, text.data(), text.size());
        // A string_view promises no terminator, so it is written separately.
        m_text[text.size()] = '\0';
    }
    // Both pages go at once, so a pointer from c_str() is valid only while this object lives.
    ~TextAtPageEnd() { ::munmap(m_memory, 2 * m_page); }
    const char* c_str() const { return m_text; }

private:
    size_t m_page = 0;
    char* m_memory = nullptr;
    char* m_text = nullptr;
};

TEST(XmlNode, ATextEndingInsideAUtf8CharacterIsNotReadPastItsEnd) {
    // A declaration makes the document UTF-8; a lead byte then announces more bytes than the text holds.
    for (const char* text : {"<?xml><f>\xed", "<?xml><s m=\"\xec", "<?xml version=\"1.0\"?><a><b>x\xf0\x90"}) {
        SCOPED_TRACE(text);
        const TextAtPageEnd guarded(text);
        CXmlDocumentRef document;
        // In UTF-8, 0xED and 0xEC each start a character of three bytes and 0xF0 one of four, but
        // the terminator follows after one or two bytes. A decoder that trusts the lead byte would
        // step over it into the unmapped page.
        EXPECT_EQ(document.parse(guarded.c_str()), -1);
    }
    CXmlDocumentRef document;
    // The counterpart with complete two-byte characters: the parser must accept a text that ends
    // right at the page boundary.
    const TextAtPageEnd whole("<?xml version=\"1.0\"?><a>\xc3\xa9t\xc3\xa9</a>");
    ASSERT_EQ(document.parse(whole.c_str()), 0);
    EXPECT_EQ(document.getRoot()->getTextString(), "\xc3\xa9t\xc3\xa9");
}

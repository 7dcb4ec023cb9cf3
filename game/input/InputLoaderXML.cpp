/*
 * Turns an XML document from a file, stream or string into input configurations. The bytes are
 * read under a size limit, checked as UTF-8 text and parsed, and then a Reader walks the tree.
 * Broken structure or control characters in names and descriptions fail the load with a logged
 * error, while an unreadable field value gets a default and a warning. Load takes the whole
 * document or nothing; LoadSelective reads a single configuration by name.
 */
#include "game/input/InputLoaderXML.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <pugixml.hpp>
#include <stdexcept>

#include "engine/core/Log.h"
#include "game/input/InputXmlText.h"

namespace game {

namespace {

// Drops a namespace prefix, so "x:InputConfiguration" matches as "InputConfiguration".
std::string_view localName(const char* name) {
    std::string_view n(name);
    size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool hasControlCharacter(std::string_view s, bool allowLineBreaks) {
    // Unsigned, because the bytes of multi-byte UTF-8 characters would be negative as signed char
    // and pass for control characters.
    for (unsigned char c : s)
        if (c < 0x20 && !(allowLineBreaks && (c == '\t' || c == '\n' || c == '\r'))) return true;
    return false;
}

// Makes document text fit for one log line: control characters become '?', and text of 70 bytes is
// cut to 64 plus "...".
std::string printable(std::string_view s) {
    std::string out;
    for (unsigned char c : s.substr(0, 64))
        out += c < 0x20 ? '?' : char(c);
    if (s.size() > 64) out += "...";
    return out;
}

// Reads an element's entries, or fails with a reason for text that is not acceptable. Values
// that cannot be read keep their defaults, each with a warning naming where it stands.
class Reader {
public:
    // Set whenever configuration() returns null or checkName() returns false; the loader then
    // hands it to fail().
    std::string error;
    std::string where; // the source, for warnings

    std::shared_ptr<InputConfiguration> configuration(const pugi::xml_node& node) {
        auto config = std::make_shared<InputConfiguration>();
        pugi::xml_attribute name = node.attribute("name");
        // Tests whether the attribute is present, so name="" stays an empty name and does not get
        // the substitute.
        config->name = name ? name.value() : "Unnamed Configuration";
        if (!checkName(config->name, "configuration name")) return nullptr;
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element || localName(child.name()) != "AxisConfiguration")
                continue;
            auto axis = entry(child, config->name);
            // One unacceptable entry rejects the whole configuration, so a caller does not get a
            // partly filled one.
            if (!axis) return nullptr;
            config->axes.push_back(std::move(axis));
        }
        return config;
    }

    bool checkName(const std::string& name, const char* what) {
        if (!hasControlCharacter(name, false)) return true;
        error = std::string("a control character in the ") + what + " '" + printable(name) + "'";
        return false;
    }

private:
    void fellBack(const std::string& config, const std::string& axis, std::string_view element,
                  std::string_view text, std::string_view used) {
        engine::Log::warning("input configurations in " + where + ": configuration '" + printable(config) +
                             "', entry '" + printable(axis) + "', element <" + std::string(element) + ">: '" +
                             printable(text) + "' cannot be read; " + std::string(used) + " is used");
    }

    // Stores the parsed number, or the fallback along with a warning. The fallback goes through
    // float to be printed, which is exact for the 0 and 1 passed in below.
    template <class T>
    void number(std::optional<T> parsed, T& out, T fallback, const std::string& config,
                const std::string& axis, std::string_view element, std::string_view text) {
        if (parsed) {
            out = *parsed;
            return;
        }
        out = fallback;
        fellBack(config, axis, element, text, inputxml::formatFloat(float(fallback)));
    }

    // StringToKey gives None both for text that means no key and for text it cannot read, so
    // keyFromName is asked as well to decide whether a warning is due.
    KeyCode key(std::string_view text, const std::string& config, const std::string& axis,
                std::string_view element) {
        std::string name = inputxml::trim(text);
        KeyCode k = AxisConfiguration::StringToKey(name);
        // Empty means no key; any other text must name one ("None" included).
        if (k == KeyCode::None && !name.empty() && !engine::keyFromName(name))
            fellBack(config, axis, element, text, "no key");
        return k;
    }

    // Fills an entry that starts from the class defaults, so a missing element keeps its default.
    // Elements may come in any order, a repeated one overwrites the earlier value, and unknown
    // ones are skipped. The raw axis name is not built here, which leaves _rawAxisId at -1.
    std::shared_ptr<AxisConfiguration> entry(const pugi::xml_node& node, const std::string& config) {
        auto axis = std::make_shared<AxisConfiguration>();
        pugi::xml_attribute name = node.attribute("name");
        axis->name = name ? name.value() : "Unnamed Axis";
        if (!checkName(axis->name, "axis name")) return nullptr;
        const std::string& a = axis->name;
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            std::string_view field = localName(child.name());
            // A view into the document's own memory, valid while the document lives; the
            // description is therefore copied into a string.
            std::string_view text = child.text().get();
            using namespace inputxml;
            if (field == "description") {
                // Tabs and line breaks are text; other control characters cannot be shown.
                if (hasControlCharacter(text, true)) {
                    error = "a control character in the description of '" + printable(a) + "'";
                    return nullptr;
                }
                axis->description = std::string(text);
            } else if (field == "positive") {
                axis->positive = key(text, config, a, field);
            } else if (field == "altPositive") {
                axis->altPositive = key(text, config, a, field);
            } else if (field == "negative") {
                axis->negative = key(text, config, a, field);
            } else if (field == "altNegative") {
                axis->altNegative = key(text, config, a, field);
            } else if (field == "deadZone") {
                number(parseFloat(text), axis->deadZone, 0.0f, config, a, field, text);
            } else if (field == "gravity") {
                number(parseFloat(text), axis->gravity, 1.0f, config, a, field, text);
            } else if (field == "sensitivity") {
                number(parseFloat(text), axis->sensitivity, 1.0f, config, a, field, text);
            } else if (field == "snap" || field == "invert") {
                std::optional<bool> b = parseBool(text);
                if (!b) fellBack(config, a, field, text, "false");
                (field == "snap" ? axis->snap : axis->invert) = b.value_or(false);
            } else if (field == "type") {
                std::string t = trim(text);
                axis->type = AxisConfiguration::StringToInputType(t);
                // Button is also what unreadable text yields, so the text itself tells a written
                // "button" from a fallback.
                if (axis->type == InputType::Button && !caseInsensitiveEqual(t, "Button"))
                    fellBack(config, a, field, text, "Button");
            } else if (field == "axis") {
                number(parseInt(text), axis->axis, 0, config, a, field, text);
            } else if (field == "joystick") {
                number(parseInt(text), axis->joystick, 0, config, a, field, text);
            }
        }
        return axis;
    }

    // Folds ASCII letters alone, so the result does not depend on the locale.
    static bool caseInsensitiveEqual(std::string_view x, std::string_view y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i) {
            char p = x[i] >= 'A' && x[i] <= 'Z' ? char(x[i] - 'A' + 'a') : x[i];
            char q = y[i] >= 'A' && y[i] <= 'Z' ? char(y[i] - 'A' + 'a') : y[i];
            if (p != q) return false;
        }
        return true;
    }
};

} // namespace

InputLoaderXML::InputLoaderXML(std::filesystem::path filename) : _filename(std::move(filename)) {
    if (_filename.empty()) throw std::invalid_argument("filename");
}

// Keeps the pointer without copying the text, so the stream has to outlive the load calls. The
// same holds for the string taken by the next constructor.
InputLoaderXML::InputLoaderXML(std::istream* stream) : _inputStream(stream) {
    if (!stream) throw std::invalid_argument("stream");
}

InputLoaderXML::InputLoaderXML(const std::string* reader) : _textReader(reader) {
    if (!reader) throw std::invalid_argument("reader");
}

std::string InputLoaderXML::source() const {
    return !_filename.empty() ? _filename.string() : _inputStream ? "stream" : "text";
}

// Returns false so that a bool function can record, log and leave in one statement.
bool InputLoaderXML::fail(std::string reason) {
    m_error = std::move(reason);
    engine::Log::error("Cannot load input configurations from " + source() + ": " + m_error);
    return false;
}

// Fills bytes from whichever source the constructor set, holding each to the same size limit.
bool InputLoaderXML::readBytes(std::string& bytes) {
    constexpr size_t cap = kMaxDocumentBytes;
    if (_textReader) {
        if (_textReader->size() > cap) return fail("larger than " + std::to_string(cap) + " bytes");
        bytes = *_textReader;
        return true;
    }
    if (_inputStream) {
        bytes.clear();
        char chunk[16384];
        // The last read usually comes up short and sets the fail bit, yet its bytes count, so
        // gcount() is appended each time. Afterwards just bad() means a real error.
        while (*_inputStream) {
            _inputStream->read(chunk, sizeof chunk);
            bytes.append(chunk, size_t(_inputStream->gcount()));
            // Checked per chunk, so an endless stream stops at most 16384 bytes past the limit.
            if (bytes.size() > cap) return fail("larger than " + std::to_string(cap) + " bytes");
        }
        if (_inputStream->bad()) return fail("the stream could not be read");
        return true;
    }
    // Non-blocking open so a FIFO in the file's place cannot hang the game; then only a regular
    // file is read.
    int fd = ::open(_filename.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    if (uint64_t(st.st_size) > cap) {
        ::close(fd);
        return fail("larger than " + std::to_string(cap) + " bytes");
    }
    bytes.assign(size_t(st.st_size), '\0');
    size_t got = 0;
    while (true) {
        // Also needed when the size was right: a read of zero bytes returns 0 and would look like
        // the end of the file. For a file of 100 bytes the buffer grows to 4196, the next read
        // returns 0, and the end is certain.
        if (got == bytes.size()) bytes.resize(got + 4096); // the file may have grown
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close(), which may change errno.
            int err = errno;
            ::close(fd);
            return fail(std::string("cannot read: ") + std::strerror(err));
        }
        if (n == 0) break;
        got += size_t(n);
        // The earlier size test covers the size at opening; this one stops a file that keeps
        // growing while it is read.
        if (got > cap) {
            ::close(fd);
            return fail("larger than " + std::to_string(cap) + " bytes");
        }
    }
    ::close(fd);
    // Cuts the unused zero bytes off the end; parse() would otherwise refuse the text for its
    // NULs.
    bytes.resize(got);
    return true;
}

// Runs the byte checks before the XML parser and the structure checks after it. The document keeps
// its own copy of the text, so the local buffer may go when this returns.
bool InputLoaderXML::parse(pugi::xml_document& doc) {
    m_error.clear();
    std::string bytes;
    if (!readBytes(bytes)) return false;

    std::string_view text = bytes;
    // A UTF-8 byte-order mark is skipped, and byte positions in later messages count from after
    // it.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // UTF-32 in little-endian order begins with FF FE as well, so this test covers it.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return fail("the text is UTF-16 or UTF-32; only UTF-8 is accepted");
    // UTF-16 stores '<' as 3C 00, so ASCII markup in that encoding shows up here even without a
    // mark.
    if (text.find('\0') != std::string_view::npos)
        return fail(
            "the text has NUL bytes (binary, or UTF-16 without a byte-order mark); only UTF-8 is accepted");
    if (auto bad = inputxml::firstInvalidXmlText(text))
        return fail("byte " + std::to_string(*bad) + " is not valid UTF-8 text (or a control character)");

    // Declarations and document types are parsed only to be refused: no entity is ever expanded.
    // A description of white space alone is still its text.
    unsigned options =
        pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!r) return fail("malformed XML at byte " + std::to_string(r.offset) + ": " + r.description());

    int elements = 0;
    for (pugi::xml_node n : doc.children()) {
        switch (n.type()) {
        case pugi::node_element:
            ++elements;
            break;
        case pugi::node_doctype:
            return fail("document type declarations are not accepted");
        case pugi::node_declaration:
        case pugi::node_comment:
        case pugi::node_pi:
            break;
        default:
            return fail("text outside the root element");
        }
    }
    // The parser itself accepts several top-level elements, so "<Input/><Input/>" is refused here
    // with a count of 2.
    if (elements != 1) return fail("the document must have exactly one root element");
    std::string_view root = doc.document_element().name();
    // Compared with its prefix, unlike the elements below it: "x:Input" is refused.
    if (root != "Input")
        return fail("the root element is '" + std::string(root.substr(0, 64)) + "', not 'Input'");
    return true;
}

// Builds the record in a local and moves it into the result at the very end, so each early exit
// returns a failed result with no partial data.
InputLoadResult InputLoaderXML::Load() {
    InputLoadResult failed;
    failed.failed = true;
    pugi::xml_document doc;
    if (!parse(doc)) return failed;
    pugi::xml_node root = doc.document_element();
    SaveLoadParameters p;
    Reader reader;
    reader.where = source();
    auto attr = [&](const char* name, std::string& out) {
        // An absent attribute reads as empty text, so a player without a default gets an empty
        // name and no error.
        out = root.attribute(name).value();
        return reader.checkName(out, name);
    };
    // Evaluation stops at the first bad name, so reader.error describes that one.
    if (!attr("playerOneDefault", p.playerOneDefault) || !attr("playerTwoDefault", p.playerTwoDefault) ||
        !attr("playerThreeDefault", p.playerThreeDefault) ||
        !attr("playerFourDefault", p.playerFourDefault)) {
        fail(reader.error);
        return failed;
    }
    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element || localName(child.name()) != "InputConfiguration") continue;
        auto config = reader.configuration(child);
        if (!config) {
            fail(reader.error);
            return failed;
        }
        p.inputConfigurations.push_back(std::move(config));
    }
    if (p.inputConfigurations.empty()) {
        fail("it holds no input configuration");
        return failed;
    }
    InputLoadResult out;
    out.record = std::move(p);
    return out;
}

// Returns null for an empty name, a failed load or no match; the first and last of these log
// nothing. The document as a whole still has to pass parse(), but the contents of other
// configurations are not examined.
std::shared_ptr<InputConfiguration> InputLoaderXML::LoadSelective(std::string_view inputConfigName) {
    if (inputConfigName.empty()) return nullptr;
    pugi::xml_document doc;
    if (!parse(doc)) return nullptr;
    Reader reader;
    reader.where = source();
    for (pugi::xml_node child : doc.document_element().children()) {
        if (child.type() != pugi::node_element || localName(child.name()) != "InputConfiguration") continue;
        pugi::xml_attribute name = child.attribute("name");
        // The match is exact and case-sensitive. A configuration without a name attribute is
        // passed over, so it cannot be found under the substitute name that Load() gives it.
        if (!name || inputConfigName != name.value()) continue;
        auto config = reader.configuration(child);
        if (!config) fail(reader.error);
        // The first match decides, even when it fails to read; a later configuration of the same
        // name is not tried.
        return config;
    }
    return nullptr;
}

} // namespace game

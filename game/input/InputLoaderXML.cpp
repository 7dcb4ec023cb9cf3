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

std::string_view localName(const char* name) {
    std::string_view n(name);
    size_t colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

bool hasControlCharacter(std::string_view s, bool allowLineBreaks) {
    for (unsigned char c : s)
        if (c < 0x20 && !(allowLineBreaks && (c == '\t' || c == '\n' || c == '\r'))) return true;
    return false;
}

// Reads an element's entries, or fails with a reason for text that is not acceptable.
class Reader {
public:
    std::string error;

    std::shared_ptr<InputConfiguration> configuration(const pugi::xml_node& node) {
        auto config = std::make_shared<InputConfiguration>();
        pugi::xml_attribute name = node.attribute("name");
        config->name = name ? name.value() : "Unnamed Configuration";
        if (!checkName(config->name, "configuration name")) return nullptr;
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element || localName(child.name()) != "AxisConfiguration")
                continue;
            auto axis = entry(child);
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
    static std::string printable(const std::string& s) {
        std::string out;
        for (unsigned char c : s.substr(0, 64))
            out += c < 0x20 ? '?' : char(c);
        return out;
    }

    std::shared_ptr<AxisConfiguration> entry(const pugi::xml_node& node) {
        auto axis = std::make_shared<AxisConfiguration>();
        pugi::xml_attribute name = node.attribute("name");
        axis->name = name ? name.value() : "Unnamed Axis";
        if (!checkName(axis->name, "axis name")) return nullptr;
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_element) continue;
            std::string_view field = localName(child.name());
            std::string_view text = child.text().get();
            using namespace inputxml;
            if (field == "description") {
                if (hasControlCharacter(text, true)) {
                    error = "a control character in the description of '" + printable(axis->name) + "'";
                    return nullptr;
                }
                axis->description = std::string(text);
            } else if (field == "positive") {
                axis->positive = AxisConfiguration::StringToKey(trim(text));
            } else if (field == "altPositive") {
                axis->altPositive = AxisConfiguration::StringToKey(trim(text));
            } else if (field == "negative") {
                axis->negative = AxisConfiguration::StringToKey(trim(text));
            } else if (field == "altNegative") {
                axis->altNegative = AxisConfiguration::StringToKey(trim(text));
            } else if (field == "deadZone") {
                axis->deadZone = parseFloat(text).value_or(0.0f);
            } else if (field == "gravity") {
                axis->gravity = parseFloat(text).value_or(1.0f);
            } else if (field == "sensitivity") {
                axis->sensitivity = parseFloat(text).value_or(1.0f);
            } else if (field == "snap") {
                axis->snap = parseBool(text).value_or(false);
            } else if (field == "invert") {
                axis->invert = parseBool(text).value_or(false);
            } else if (field == "type") {
                axis->type = AxisConfiguration::StringToInputType(trim(text));
            } else if (field == "axis") {
                axis->axis = parseInt(text).value_or(0);
            } else if (field == "joystick") {
                axis->joystick = parseInt(text).value_or(0);
            }
        }
        return axis;
    }
};

} // namespace

InputLoaderXML::InputLoaderXML(std::filesystem::path filename) : _filename(std::move(filename)) {
    if (_filename.empty()) throw std::invalid_argument("filename");
}

InputLoaderXML::InputLoaderXML(std::istream* stream) : _inputStream(stream) {
    if (!stream) throw std::invalid_argument("stream");
}

InputLoaderXML::InputLoaderXML(const std::string* reader) : _textReader(reader) {
    if (!reader) throw std::invalid_argument("reader");
}

bool InputLoaderXML::fail(std::string reason) {
    std::string where = !_filename.empty() ? _filename.string() : _inputStream ? "stream" : "text";
    m_error = std::move(reason);
    engine::Log::error("Cannot load input configurations from " + where + ": " + m_error);
    return false;
}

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
        while (*_inputStream) {
            _inputStream->read(chunk, sizeof chunk);
            bytes.append(chunk, size_t(_inputStream->gcount()));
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
        if (got == bytes.size()) bytes.resize(got + 4096); // the file may have grown
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail(std::string("cannot read: ") + std::strerror(err));
        }
        if (n == 0) break;
        got += size_t(n);
        if (got > cap) {
            ::close(fd);
            return fail("larger than " + std::to_string(cap) + " bytes");
        }
    }
    ::close(fd);
    bytes.resize(got);
    return true;
}

bool InputLoaderXML::parse(pugi::xml_document& doc) {
    m_error.clear();
    std::string bytes;
    if (!readBytes(bytes)) return false;

    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return fail("the text is UTF-16 or UTF-32; only UTF-8 is accepted");
    if (text.find('\0') != std::string_view::npos)
        return fail(
            "the text has NUL bytes (binary, or UTF-16 without a byte-order mark); only UTF-8 is accepted");
    if (auto bad = inputxml::firstInvalidXmlText(text))
        return fail("byte " + std::to_string(*bad) + " is not valid UTF-8 text (or a control character)");

    // Declarations and document types are parsed only to be refused: no entity is ever expanded.
    unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype;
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
    if (elements != 1) return fail("the document must have exactly one root element");
    std::string_view root = doc.document_element().name();
    if (root != "Input")
        return fail("the root element is '" + std::string(root.substr(0, 64)) + "', not 'Input'");
    return true;
}

std::optional<SaveLoadParameters> InputLoaderXML::Load() {
    pugi::xml_document doc;
    if (!parse(doc)) return std::nullopt;
    pugi::xml_node root = doc.document_element();
    SaveLoadParameters p;
    Reader reader;
    auto attr = [&](const char* name, std::string& out) {
        out = root.attribute(name).value();
        return reader.checkName(out, name);
    };
    if (!attr("playerOneDefault", p.playerOneDefault) || !attr("playerTwoDefault", p.playerTwoDefault) ||
        !attr("playerThreeDefault", p.playerThreeDefault) ||
        !attr("playerFourDefault", p.playerFourDefault)) {
        fail(reader.error);
        return std::nullopt;
    }
    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element || localName(child.name()) != "InputConfiguration") continue;
        auto config = reader.configuration(child);
        if (!config) {
            fail(reader.error);
            return std::nullopt;
        }
        p.inputConfigurations.push_back(std::move(config));
    }
    return p;
}

std::shared_ptr<InputConfiguration> InputLoaderXML::LoadSelective(std::string_view inputConfigName) {
    if (inputConfigName.empty()) return nullptr;
    pugi::xml_document doc;
    if (!parse(doc)) return nullptr;
    Reader reader;
    for (pugi::xml_node child : doc.document_element().children()) {
        if (child.type() != pugi::node_element || localName(child.name()) != "InputConfiguration") continue;
        pugi::xml_attribute name = child.attribute("name");
        if (!name || inputConfigName != name.value()) continue;
        auto config = reader.configuration(child);
        if (!config) fail(reader.error);
        return config;
    }
    return nullptr;
}

} // namespace game

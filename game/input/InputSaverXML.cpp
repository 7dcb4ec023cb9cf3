/*
 * Turns input configurations into an XML document and delivers it to a file, a stream or a string.
 * The constructor fixes the target, and Save first has Serialize build the whole document in
 * memory, so text that cannot be stored fails before the target is touched. String and stream
 * targets then receive the bytes directly, while a file goes through writeFile, which replaces the
 * old file by rename. Failures inside Save are logged and come back as false; only the
 * constructors throw.
 */
#include "game/input/InputSaverXML.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <pugixml.hpp>
#include <stdexcept>

#include "engine/core/Log.h"
#include "game/input/InputXmlText.h"

namespace game {

namespace {

// pugixml hands over its output in pieces, so each call appends. The string is held by reference
// and must outlive the writer.
struct StringWriter final : pugi::xml_writer {
    std::string& out;
    explicit StringWriter(std::string& o) : out(o) {}
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// With lineBreaks false, every character below 0x20 is refused, tab included. Names need this
// because they become attribute values, where an XML reader turns raw tabs and line breaks into
// spaces. A null error pointer drops the reason but not the result.
bool checkText(std::string_view text, std::string_view what, bool lineBreaks, std::string* error) {
    bool ok = !inputxml::firstInvalidXmlText(text).has_value();
    if (ok && !lineBreaks)
        for (unsigned char c : text)
            ok = ok && c >= 0x20;
    if (!ok && error) *error = "the " + std::string(what) + " holds text that XML cannot carry";
    return ok;
}

// A signal can interrupt the call before any byte is written; that is no failure, so it is tried
// again. A short count is passed back for writeFile to continue from.
long defaultWrite(int fd, const char* data, size_t size) {
    ssize_t n;
    do
        n = ::write(fd, data, size);
    while (n < 0 && errno == EINTR);
    return long(n);
}

} // namespace

InputSaverXML::InputSaverXML(std::filesystem::path filename, WriteFunction write)
    : _filename(std::move(filename)), m_write(std::move(write)) {
    // Tests the member, since the parameter has already been moved from.
    if (_filename.empty()) throw std::invalid_argument("filename");
    if (!m_write) m_write = defaultWrite;
}

// The stream is borrowed, not owned: it must stay alive until the last Save.
InputSaverXML::InputSaverXML(std::ostream* stream) : _outputStream(stream) {
    if (!stream) throw std::invalid_argument("stream");
}

InputSaverXML::InputSaverXML(std::string* output) : _output(output) {
    if (!output) throw std::invalid_argument("output");
}

// Returns false at the first unsuitable text and leaves out untouched in that case, because out is
// only cleared once the document is complete. On success its earlier content is replaced.
bool InputSaverXML::Serialize(const SaveLoadParameters& p, std::string& out, std::string* error) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    decl.append_attribute("standalone") = "yes";
    pugi::xml_node root = doc.append_child("Input");
    const std::pair<const char*, const std::string*> defaults[] = {
        {"playerOneDefault", &p.playerOneDefault},
        {"playerTwoDefault", &p.playerTwoDefault},
        {"playerThreeDefault", &p.playerThreeDefault},
        {"playerFourDefault", &p.playerFourDefault}};
    for (auto [name, value] : defaults) {
        // The check also refuses a zero byte, so the c_str calls that follow cannot cut a value
        // short.
        if (!checkText(*value, name, false, error)) return false;
        root.append_attribute(name) = value->c_str();
    }
    auto text = [](pugi::xml_node parent, const char* name, const std::string& value) {
        parent.append_child(name).text() = value.c_str();
    };
    for (const auto& config : p.inputConfigurations) {
        // Null entries, here and among the axes, are skipped without a trace in the document.
        if (!config) continue;
        if (!checkText(config->name, "configuration name", false, error)) return false;
        pugi::xml_node c = root.append_child("InputConfiguration");
        c.append_attribute("name") = config->name.c_str();
        for (const auto& a : config->axes) {
            if (!a) continue;
            if (!checkText(a->name, "axis name", false, error) ||
                !checkText(a->description, "description", true, error))
                return false;
            pugi::xml_node e = c.append_child("AxisConfiguration");
            e.append_attribute("name") = a->name.c_str();
            auto key = [](KeyCode k) {
                std::string_view n = engine::keyName(k);
                // A key code without a name is stored as "None", so the element is never empty.
                return std::string(n.empty() ? "None" : n);
            };
            text(e, "description", a->description);
            text(e, "positive", key(a->positive));
            text(e, "altPositive", key(a->altPositive));
            text(e, "negative", key(a->negative));
            text(e, "altNegative", key(a->altNegative));
            text(e, "deadZone", inputxml::formatFloat(a->deadZone));
            text(e, "gravity", inputxml::formatFloat(a->gravity));
            text(e, "sensitivity", inputxml::formatFloat(a->sensitivity));
            text(e, "snap", a->snap ? "true" : "false");
            text(e, "invert", a->invert ? "true" : "false");
            text(e, "type", std::string(toString(a->type)));
            text(e, "axis", std::to_string(a->axis));
            text(e, "joystick", std::to_string(a->joystick));
        }
    }
    std::string raw;
    StringWriter writer(raw);
    // format_indent without a byte order mark flag makes the output start directly with the
    // declaration.
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    // A carriage return in text would read back as a line feed (XML normalises line ends), so it
    // goes as a character reference. Only description text can hold one: names cannot, and the
    // layout uses line feeds.
    out.clear();
    // Only a starting size: each carriage return grows from one byte to five, so the result can be
    // longer than raw.
    out.reserve(raw.size());
    for (char c : raw)
        if (c == '\r')
            out += "&#13;";
        else
            out += c;
    return true;
}

bool InputSaverXML::Save(const SaveLoadParameters& parameters) {
    std::string bytes, error;
    // Names the target for log messages only.
    std::string where = !_filename.empty() ? _filename.string() : _outputStream ? "stream" : "text";
    if (!Serialize(parameters, bytes, &error)) {
        engine::Log::error("Cannot save input configurations to " + where + ": " + error);
        return false;
    }
    if (_output) {
        // Appends, so saving twice to the same string leaves two documents in it.
        _output->append(bytes);
        return true;
    }
    if (_outputStream) {
        _outputStream->write(bytes.data(), std::streamsize(bytes.size()));
        // Flushing before the state test brings out errors that buffering would otherwise hide
        // until after success was reported.
        _outputStream->flush();
        if (!*_outputStream) {
            engine::Log::error("Cannot save input configurations to " + where + ": the stream failed");
            return false;
        }
        return true;
    }
    return writeFile(bytes);
}

// The old file keeps its name and content until the rename, so every earlier failure leaves it as
// it was.
bool InputSaverXML::writeFile(const std::string& bytes) {
    auto failed = [&](const std::string& why) {
        engine::Log::error("Cannot save input configurations to " + _filename.string() + ": " + why);
        return false;
    };
    std::filesystem::path folder = _filename.parent_path();
    // A bare file name has no parent path; "." keeps the temporary file and the later folder flush
    // in the current directory.
    if (folder.empty()) folder = ".";
    // The same folder means the same file system, which rename needs. For "input.xml" the pattern
    // is ".input.xml.XXXXXX"; mkstemp overwrites the six X characters in place, so tmp then holds
    // the real name.
    std::string tmp = (folder / ("." + _filename.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return failed(std::string("cannot create a temporary file: ") + std::strerror(errno));
    ::fchmod(fd, 0644);
    // For failures while fd is still open. The reason is built by the caller, so errno is read
    // before close and unlink can change it.
    auto abandon = [&](const std::string& why) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return failed(why);
    };
    size_t done = 0;
    // A write may take only part of the data: with 1000 bytes and a first count of 600, the next
    // call is offered the remaining 400 from offset 600.
    while (done < bytes.size()) {
        long n = m_write(fd, bytes.data() + done, bytes.size() - done);
        // Zero counts as failure too, otherwise a writer that makes no progress would loop
        // forever.
        if (n <= 0)
            return abandon(std::string("write failed: ") + (n < 0 ? std::strerror(errno) : "no progress"));
        done += size_t(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    if (::fsync(fd) != 0) return abandon(std::string("cannot flush: ") + std::strerror(errno));
    // Does not go through abandon, because the descriptor must not be closed a second time.
    if (::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return failed(std::string("cannot close: ") + std::strerror(errno));
    }
    if (::rename(tmp.c_str(), _filename.c_str()) != 0) {
        // Kept before unlink, which may overwrite errno.
        int err = errno;
        ::unlink(tmp.c_str());
        return failed(std::string("cannot replace the file: ") + std::strerror(err));
    }
    // Make the rename itself durable.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so a folder that cannot be opened or flushed
    // does not turn the save into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace game

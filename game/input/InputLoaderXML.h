#pragma once
// Reads input configurations from the XML file format (see InputSaverXML.h). A document that
// is not accepted (not UTF-8, malformed, wrong root, a document type declaration, over the size
// cap, not a regular file) fails the whole read with a logged reason; no entity is expanded. A
// value that cannot be read keeps its default, with a warning naming where it stands.
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "game/input/SaveLoadParameters.h"

namespace pugi {
class xml_document;
}

namespace game {

class InputLoaderXML final : public IInputLoader {
public:
    static constexpr size_t kMaxDocumentBytes = 4u << 20;

    // Exactly one source; a missing one throws std::invalid_argument naming the parameter
    // ("filename", "stream", "reader").
    explicit InputLoaderXML(std::filesystem::path filename);
    explicit InputLoaderXML(std::istream* stream);      // bytes
    explicit InputLoaderXML(const std::string* reader); // text already decoded, UTF-8

    // A document with no configuration at all is refused: it would leave every player without one.
    InputLoadResult Load() override;
    std::shared_ptr<InputConfiguration> LoadSelective(std::string_view inputConfigName) override;

    // Why the last read failed; empty after a success.
    const std::string& error() const { return m_error; }

private:
    bool parse(pugi::xml_document& doc);
    bool readBytes(std::string& bytes);
    bool fail(std::string reason);
    std::string source() const;

    std::filesystem::path _filename;
    std::istream* _inputStream = nullptr;
    const std::string* _textReader = nullptr;
    std::string m_error;
};

} // namespace game

#pragma once
// Writes input configurations as XML (UTF-8, declaration with standalone="yes"):
//   <Input playerOneDefault=".." playerTwoDefault=".." playerThreeDefault=".." playerFourDefault="..">
//     <InputConfiguration name="..">
//       <AxisConfiguration name="..">
//         description, positive, altPositive, negative, altNegative, deadZone, gravity,
//         sensitivity, snap, invert, type, axis, joystick (one element each, in this order)
// Numbers are culture-free (point separator, shortest text that reads back the same value).
// A file is written to a temporary file in the same folder, flushed to disk and renamed over
// the old one, so an interrupted save leaves the old file whole.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

#include "game/input/SaveLoadParameters.h"

namespace game {

class InputSaverXML final : public IInputSaver {
public:
    // Writes bytes to a file descriptor: the count written, or -1 on failure. Replaceable so
    // tests can interrupt a save.
    using WriteFunction = std::function<long(int fd, const char* data, size_t size)>;

    // Exactly one target; a missing one throws std::invalid_argument naming the parameter
    // ("filename", "stream", "output").
    explicit InputSaverXML(std::filesystem::path filename, WriteFunction write = {});
    explicit InputSaverXML(std::ostream* stream);
    explicit InputSaverXML(std::string* output); // text writer: the document is appended

    bool Save(const SaveLoadParameters& parameters) override;

    // The document as it would be written; false (with the reason) for text that XML cannot hold.
    static bool Serialize(const SaveLoadParameters& parameters, std::string& out, std::string* error);

private:
    bool writeFile(const std::string& bytes);

    std::filesystem::path _filename;
    std::ostream* _outputStream = nullptr;
    std::string* _output = nullptr;
    WriteFunction m_write;
};

} // namespace game

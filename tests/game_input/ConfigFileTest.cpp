/*
 * Checks the XML form of the input configurations in both directions: a loader turns text into a
 * record that the model takes over, and a saver writes the model's state back. Tests on the
 * fixture start with the default data file loaded and a temporary directory of their own, where
 * they save, replace or damage a file. They then compare the model, the log and the bytes on disk.
 * The rule behind many of them is that a load or save that fails leaves the earlier state as it
 * was.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/input/InputLoaderXML.h"
#include "game/input/InputSaverXML.h"
#include "tests/game_input/InputFixture.h"

using namespace game;
using engine::KeyCode;
using engine::LogLevel;
using inputtest::ModelFixture;
namespace fs = std::filesystem;

namespace {

// The two literals are joined at compile time, so the macro has to expand to a quoted string.
const char* kDefaultFile = FIELDOPS_SOURCE_DIR "/data/input/input_config.xml";

// Reads in binary so that comparisons are exact to the byte. A file that cannot be opened gives an
// empty string and no error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces whatever the file held. The stream closes on return, so the bytes are written out
// before a test loads the file.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the six X's in place with a unique ending, so it needs a string it can
        // write to.
        std::string t = (fs::temp_directory_path() / "input-test-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        // With an error code the removal reports trouble without throwing; an exception leaving a
        // destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Gives a test body its declaration and root element. The default for player one is A, and
// MissingDefaultsFallBack searches for exactly that attribute text, so the two must change
// together.
std::string wrap(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<Input playerOneDefault=\"A\">" +
           body + "</Input>";
}

// Nothing exists at file() until a test writes there; the model is loaded from the default data
// file, which the tests only read.
struct FileFixture : ModelFixture {
    TempDir dir;
    fs::path file() const { return dir.path / "input_config.xml"; }
    void SetUp() override {
        // The log's last text explains a failed load. The check for an empty log comes first
        // because back() must not be called without a record.
        ASSERT_TRUE(model.Load(fs::path(kDefaultFile)))
            << (log.records().empty() ? "" : log.records().back().text);
    }
};

} // namespace

TEST_F(FileFixture, DefaultDataHasEveryLogicalNameForPlayerOne) {
    ASSERT_TRUE(model.PlayerOneConfiguration());
    EXPECT_EQ(model.PlayerOneConfiguration()->name, "Default");
    for (const char* config : {"Default", "Gamepad"})
        for (const char* name :
             {"Horizontal", "Vertical", "Mouse X", "Mouse Y", "Fire", "Reload", "Crouch", "Jump", "Sight",
              "Run", "Action_1", "Action_2", "DropWeapon", "Menu", "TiltLeft", "TiltRight"})
            EXPECT_TRUE(model.GetAxisConfiguration(config, name)) << config << " " << name;
    EXPECT_EQ(model.GetAxisConfiguration("Default", "Jump")->positive, KeyCode::Space);
    EXPECT_EQ(model.GetAxisConfiguration("Default", "Jump")->altPositive, KeyCode::JoystickButton0);
    EXPECT_EQ(model.GetAxisConfiguration("Gamepad", "Vertical")->type, InputType::AnalogAxis);
    // A value that cannot be read would be logged as a warning, so this shows that the whole
    // default file is readable.
    EXPECT_EQ(log.count(LogLevel::Warning), 0);
    // The data file is in the saver's own form.
    std::string saved;
    InputSaverXML saver(&saved);
    ASSERT_TRUE(model.Save(&saver));
    // Since the bytes must match, even a change of spacing made by hand in the data file fails
    // here.
    EXPECT_EQ(saved, readFile(kDefaultFile));
}

TEST_F(FileFixture, SaveAndLoadRoundTripIsByteIdentical) {
    // The name holds characters that are markup in XML and goes into an attribute, so it survives
    // only if it is escaped.
    auto a = model.CreateAnalogAxis("Default", "Odd <&\"> name", 3, 7, 2.5f, 0.125f);
    a->description = "  spaced\n  lines & <marks>  ";
    a->invert = true;
    a->sensitivity = 0.1f;
    // Tabs and line breaks are description text, also when there is nothing else.
    const std::string tabbed = "\tcolumn\tcolumn\r\nnext\rline\n", blank = "\n\t \r\n";
    // An XML reader turns an unescaped carriage return into a line feed, so these descriptions
    // come back unchanged only if the saver escapes it. Text made of white space alone must not be
    // dropped as layout either.
    model.CreateButton("Default", "Tabbed", KeyCode::T)->description = tabbed;
    model.CreateButton("Default", "Blank", KeyCode::B)->description = blank;
    // Set so that the second player's default takes part in the round trip as well.
    model._playerTwoDefault = "Gamepad";
    ASSERT_TRUE(model.Save(file()));
    std::string first = readFile(file());
    // 0.1 has no exact binary form. The saver must write the short text, and reading it must give
    // the same float again, which is checked below.
    EXPECT_NE(first.find("<sensitivity>0.1</sensitivity>"), std::string::npos);

    // A second model starts out empty, so whatever it reports after the load can only have come
    // from the file.
    InputModel other;
    other.attach(&device, [this] { return clock; });
    int loaded = 0;
    other.Loaded.subscribe([&] { ++loaded; });
    ASSERT_TRUE(other.Load(file()));
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(other.PlayerTwoConfiguration()->name, "Gamepad");
    auto b = other.GetAxisConfiguration("Default", "Odd <&\"> name");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->description, a->description);
    EXPECT_EQ(other.GetAxisConfiguration("Default", "Tabbed")->description, tabbed);
    EXPECT_EQ(other.GetAxisConfiguration("Default", "Blank")->description, blank);
    EXPECT_EQ(b->sensitivity, 0.1f);
    EXPECT_EQ(b->deadZone, 0.125f);
    EXPECT_EQ(b->joystick, 3);
    EXPECT_EQ(b->_rawAxisName, "joy_3_axis_7"); // initialised after the load
    std::string again;
    InputSaverXML saver(&again);
    ASSERT_TRUE(other.Save(&saver));
    // Saving what was loaded gives the same bytes, so repeated loads and saves do not make the
    // file drift.
    EXPECT_EQ(again, first);
}

TEST_F(FileFixture, ReadingRulesAndDefaults) {
    // The first entry has no elements and shows the defaults. The second mixes readable and
    // unreadable values, and the third tries number forms at the edge of the grammar. The last
    // configuration has no name and only an element the loader does not know.
    std::string doc = wrap(R"(<InputConfiguration name="A">
        <AxisConfiguration name="Only"/>
        <AxisConfiguration name="Odd">
          <positive>space</positive><negative>NotAKey</negative><altPositive> leftshift </altPositive>
          <sensitivity> +2.5e0 </sensitivity><gravity>NaN</gravity><deadZone>1e39</deadZone>
          <snap>TRUE</snap><invert>yes</invert><type>analogaxis</type><axis>99999999999</axis>
          <joystick>-3</joystick><unknown>1</unknown><x:sensitivity xmlns:x="urn:x">3</x:sensitivity>
        </AxisConfiguration>
        <AxisConfiguration><gravity>.5</gravity><deadZone>5.</deadZone><sensitivity>0x10</sensitivity></AxisConfiguration>
      </InputConfiguration><InputConfiguration><Other/></InputConfiguration>)");
    InputLoaderXML loader(&doc);
    auto p = loader.Load().record;
    // Without a record the loader's own error text tells why; the model takes no part in this
    // test.
    ASSERT_TRUE(p) << loader.error();
    ASSERT_EQ(p->inputConfigurations.size(), 2u);
    EXPECT_EQ(p->inputConfigurations[1]->name, "Unnamed Configuration");
    EXPECT_TRUE(p->playerTwoDefault.empty());
    auto& axes = p->inputConfigurations[0]->axes;
    ASSERT_EQ(axes.size(), 3u);
    EXPECT_EQ(axes[0]->type, InputType::Button);
    EXPECT_EQ(axes[0]->positive, KeyCode::None);
    EXPECT_EQ(axes[0]->gravity, 1);
    EXPECT_EQ(axes[0]->sensitivity, 1);
    const AxisConfiguration& odd = *axes[1];
    EXPECT_EQ(odd.positive, KeyCode::Space);
    EXPECT_EQ(odd.negative, KeyCode::None);
    // Key names are trimmed and matched without regard to case.
    EXPECT_EQ(odd.altPositive, KeyCode::LeftShift);
    EXPECT_EQ(odd.sensitivity, 3.0f); // a repeated element (by local name) overwrites
    EXPECT_EQ(odd.gravity, 1.0f);     // NaN is unreadable
    EXPECT_EQ(odd.deadZone, 0.0f);    // overflow is unreadable
    EXPECT_TRUE(odd.snap);
    // Only the case of a boolean is free: TRUE is read, but "yes" is not a boolean and falls back
    // to false.
    EXPECT_FALSE(odd.invert);
    EXPECT_EQ(odd.type, InputType::AnalogAxis);
    // 99999999999 does not fit a 32-bit integer, so it falls back like text that is no number.
    EXPECT_EQ(odd.axis, 0);
    // The loader keeps any integer it can read, even one that can be no joystick.
    EXPECT_EQ(odd.joystick, -3);
    EXPECT_EQ(axes[2]->name, "Unnamed Axis");
    EXPECT_EQ(axes[2]->gravity, 0.5f);
    EXPECT_EQ(axes[2]->deadZone, 5.0f);
    EXPECT_EQ(axes[2]->sensitivity, 1.0f); // hex is not in the grammar
    // Each value that fell back says where it stands and what it read; readable ones say nothing.
    EXPECT_TRUE(log.contains(LogLevel::Warning, "configuration 'A', entry 'Odd', element <gravity>: 'NaN' "
                                                "cannot be read; 1 is used"));
    EXPECT_TRUE(log.contains(LogLevel::Warning, "entry 'Odd', element <negative>: 'NotAKey' cannot be read"));
    EXPECT_TRUE(log.contains(LogLevel::Warning, "entry 'Unnamed Axis', element <sensitivity>: '0x10'"));
    // The count includes the load in SetUp, which adds none. It also shows that unknown elements,
    // missing names and the negative joystick pass without a warning.
    EXPECT_EQ(log.count(LogLevel::Warning), 6); // negative, gravity, deadZone, invert, axis and the hex
}

TEST_F(FileFixture, LoadSelective) {
    ASSERT_TRUE(model.Save(file()));
    InputLoaderXML loader(file());
    // One loader can be asked several times. The name must match exactly, so a different case or
    // an empty name finds nothing.
    auto pad = loader.LoadSelective("Gamepad");
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->name, "Gamepad");
    EXPECT_EQ(pad->axes.size(), 16u);
    EXPECT_FALSE(loader.LoadSelective("gamepad"));
    EXPECT_FALSE(loader.LoadSelective(""));
}

TEST_F(FileFixture, MissingDefaultsFallBack) {
    std::string doc = wrap(R"(<InputConfiguration name="X"/><InputConfiguration name="Y"/>)");
    // The 20 characters replaced are the attribute name, the equals sign and the quoted A: 16 + 1
    // + 3. Neither new default names a configuration in the document.
    doc.replace(doc.find("playerOneDefault=\"A\""), 20, "playerOneDefault=\"Z\" playerTwoDefault=\"Q\"");
    InputLoaderXML loader(&doc);
    ASSERT_TRUE(model.Load(&loader));
    EXPECT_EQ(model.PlayerOneConfiguration()->name, "X");
    // Only player one falls back to the first configuration; player two is left without one.
    EXPECT_FALSE(model.PlayerTwoConfiguration());
}

TEST_F(FileFixture, ALoaderWithoutARecordReinitialisesAndSaysLoaded) {
    // An empty result is no failure: the model has nothing to take over but still counts the load
    // as done.
    struct NoRecord final : IInputLoader {
        InputLoadResult Load() override { return {}; }
        std::shared_ptr<InputConfiguration> LoadSelective(std::string_view) override { return nullptr; }
    } loader;
    // Leaves player one without a configuration, so that the one found after the load must come
    // from the new initialisation.
    model.DeleteInputConfiguration("Default");
    ASSERT_FALSE(model.PlayerOneConfiguration());
    int loaded = 0;
    model.Loaded.subscribe([&] { ++loaded; });
    ASSERT_TRUE(model.Load(&loader));
    EXPECT_EQ(loaded, 1);
    // Re-initialised from the list it kept: player one takes the first configuration left.
    ASSERT_TRUE(model.PlayerOneConfiguration());
    EXPECT_EQ(model.PlayerOneConfiguration()->name, "Gamepad");
}

TEST_F(FileFixture, HostileFilesChangeNothing) {
    // Ten bytes over the limit but otherwise a proper document, so its size is the only ground for
    // refusing it.
    std::string big(InputLoaderXML::kMaxDocumentBytes + 10, ' ');
    big.replace(0, 7, "<Input>");
    big.replace(big.size() - 8, 8, "</Input>");
    // Each level repeats the one below ten times, so the name would grow to 10 x 10 x 10 = 1000
    // characters. The error expected is about the document type itself, not about the size of the
    // name.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE Input [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                       "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                       "<Input><InputConfiguration name=\"&c;\"/></Input>";
    std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE Input [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<Input><InputConfiguration name=\"&x;\"/></Input>";
    std::string utf16;
    for (char c : wrap(""))
        utf16 += std::string{c, '\0'};
    std::string binary = "<Input>\x01\x02\xff\xfe</Input>";
    // The first byte announces a second one of a certain form, and the parenthesis is not of that
    // form. The next case uses two bytes for a character that fits in one.
    std::string invalidUtf8 = wrap("<InputConfiguration name=\"\xc3\x28\"/>");
    std::string overlong = wrap("<InputConfiguration name=\"\xc0\xaf\"/>");

    // The reason is a piece of the expected error text, so a file refused on other grounds than
    // intended still fails the test.
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"truncated", readFile(kDefaultFile).substr(0, 900), "malformed XML"},
        {"empty", "", "malformed XML"},
        {"wrong root", "<Inputs/>", "not 'Input'"},
        {"lower-case root", "<input/>", "not 'Input'"},
        {"two roots", "<Input/><Input/>", "exactly one root"},
        {"binary bytes", binary, "not valid UTF-8"},
        {"invalid UTF-8", invalidUtf8, "not valid UTF-8"},
        {"overlong UTF-8", overlong, "not valid UTF-8"},
        {"UTF-16 with BOM", "\xff\xfe" + utf16, "UTF-16"},
        {"UTF-16 without BOM", utf16, "NUL bytes"},
        {"entity bomb", bomb, "document type"},
        {"external entity", external, "document type"},
        {"over the size cap", big, "larger than"},
        {"control character in a name", wrap("<InputConfiguration name=\"A&#1;B\"/>"), "control character"},
        {"raw control character", wrap("<InputConfiguration name=\"A\x07\"/>"), "not valid UTF-8"},
        {"control character in an axis name",
         wrap("<InputConfiguration name=\"A\"><AxisConfiguration name=\"&#27;[2J\"/></InputConfiguration>"),
         "control character"},
        {"control character in a default", "<Input playerOneDefault=\"&#8;\"/>", "control character"},
        // It would leave every player without a configuration.
        {"no configuration at all", wrap("<Other/>"), "holds no input configuration"},
    };
    for (const Case& c : cases) {
        writeFile(file(), c.bytes);
        // Compared as a pointer later: the model must keep the very same configuration object, not
        // load an equal one.
        auto before = model.PlayerOneConfiguration();
        size_t count = model._inputConfigurations.size();
        int loadedEvents = 0;
        int sub = model.Loaded.subscribe([&] { ++loadedEvents; });
        log.clear();
        EXPECT_FALSE(model.Load(file())) << c.what;
        // The handler refers to a counter that ends with this pass, so it must not stay subscribed
        // for the next.
        model.Loaded.unsubscribe(sub);
        EXPECT_EQ(loadedEvents, 0) << c.what;
        EXPECT_EQ(model.PlayerOneConfiguration(), before) << c.what;
        EXPECT_EQ(model._inputConfigurations.size(), count) << c.what;
        EXPECT_TRUE(model.GetAxisConfiguration("Default", "Fire")) << c.what;
        // Stops the test if it fails, because the next check reads the last record and needs one
        // to be there.
        ASSERT_EQ(log.count(LogLevel::Error), 1) << c.what;
        EXPECT_NE(log.records().back().text.find(c.reason), std::string::npos)
            << c.what << ": " << log.records().back().text;
        EXPECT_EQ(readFile(file()), c.bytes) << c.what << ": the file is untouched";
    }
    // A directory or a FIFO where the file should be, and a missing file.
    fs::remove(file());
    fs::create_directory(file());
    EXPECT_FALSE(model.Load(file()));
    fs::remove(file());
    // mkfifo fails if the path is taken, hence the removal before it.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    EXPECT_FALSE(model.Load(file())); // does not block waiting for a writer
    fs::remove(file());
    EXPECT_FALSE(model.Load(file()));
    EXPECT_TRUE(log.contains(LogLevel::Error, "not a regular file"));
    EXPECT_TRUE(model.GetAxisConfiguration("Default", "Fire"));
    // The default file missing is not an error.
    model.persistentDataPath = dir.path;
    log.clear();
    // Without a path the model looks in persistentDataPath, where a missing file is accepted. A
    // missing file that was named outright, as above, is a failure.
    EXPECT_TRUE(model.Load());
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}

TEST_F(FileFixture, AnInterruptedSaveLeavesTheOldFileWhole) {
    ASSERT_TRUE(model.Save(file()));
    std::string old = readFile(file());
    model.CreateButton("Default", "Extra", KeyCode::X);
    int saved = 0;
    model.Saved.subscribe([&] { ++saved; });
    // The entry added above makes the new text longer than the old, so even a stop after
    // old.size() bytes comes before the end.
    for (size_t limit : {size_t(0), size_t(1), size_t(100), old.size() / 2, old.size()}) {
        size_t written = 0;
        // Stands in for the saver's write call and gives out after the limit. With a limit of 100,
        // a larger write stores 100 bytes and says so, and the next call fails. The saver
        // therefore meets both short writes and errors.
        InputSaverXML saver(file(), [&](int fd, const char* data, size_t size) -> long {
            if (written >= limit) return -1;
            size_t n = std::min(size, limit - written);
            long r = long(::write(fd, data, n));
            written += size_t(r);
            return r;
        });
        EXPECT_FALSE(model.Save(&saver)) << limit;
        EXPECT_EQ(readFile(file()), old) << limit;
    }
    EXPECT_EQ(saved, 0);
    for (auto& e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path(), file()) << "no temporary left behind";

    // A byte stream that fails after N bytes.
    struct FailingBuf : std::streambuf {
        // The buffer has no room of its own, so each character goes through overflow(): 64 are
        // accepted and the next one reports failure to the stream.
        size_t left = 64;
        int overflow(int c) override { return left-- > 0 ? c : traits_type::eof(); }
    } buf;
    std::ostream failing(&buf);
    InputSaverXML streamSaver(&failing);
    EXPECT_FALSE(model.Save(&streamSaver));
    EXPECT_EQ(saved, 0);

    // Unwritable targets.
    EXPECT_FALSE(model.Save(dir.path / "no" / "such" / "folder" / "input_config.xml"));
    EXPECT_FALSE(model.Save(dir.path)); // a directory
    // Names XML cannot carry are refused instead of writing a file that would not load again.
    model.CreateButton("Default", std::string("Bad\x01Name"), KeyCode::X);
    // The model accepts such a name; it is the save that fails, and the file keeps its earlier
    // bytes.
    EXPECT_FALSE(model.Save(file()));
    EXPECT_EQ(readFile(file()), old);
}

TEST(InputFileArguments, MissingSourcesAndTargetsAreArgumentErrors) {
    // Runs the call and returns the text of the argument error, or an empty string if nothing was
    // thrown. Other exceptions pass through and fail the test.
    auto message = [](auto make) {
        try {
            make();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // The braces matter: with parentheses this line would declare a function and construct
    // nothing.
    EXPECT_EQ(message([] { InputLoaderXML l{fs::path()}; }), "filename");
    // A bare nullptr would fit more than one constructor, so the cast picks the overload under
    // test.
    EXPECT_EQ(message([] { InputLoaderXML l(static_cast<std::istream*>(nullptr)); }), "stream");
    EXPECT_EQ(message([] { InputLoaderXML l(static_cast<const std::string*>(nullptr)); }), "reader");
    EXPECT_EQ(message([] { InputSaverXML s{fs::path()}; }), "filename");
    EXPECT_EQ(message([] { InputSaverXML s(static_cast<std::ostream*>(nullptr)); }), "stream");
    EXPECT_EQ(message([] { InputSaverXML s(static_cast<std::string*>(nullptr)); }), "output");
    engine::LogCapture log;
    InputModel m;
    // The model answers a null loader or saver with false and a log entry, where the constructors
    // above throw.
    EXPECT_FALSE(m.Load(static_cast<IInputLoader*>(nullptr)));
    EXPECT_FALSE(m.Save(static_cast<IInputSaver*>(nullptr)));
    EXPECT_TRUE(log.contains("InputLoader is null. Cannot load input configurations."));
    EXPECT_TRUE(log.contains("InputSaver is null. Cannot save input configurations."));
    // An empty path makes the loader's constructor throw, but a caller of the model gets a plain
    // false.
    EXPECT_FALSE(m.Load(fs::path()));
}

TEST(InputFileStreams, ByteStreamWithBomAndNumbersAreCultureFree) {
    // Has to come before the streams are made, since a stream takes the global locale when it is
    // constructed.
    std::locale::global(std::locale("C.UTF-8")); // numbers must not follow the locale either way
    // The three leading bytes are the UTF-8 byte order mark, which the loader must skip to find
    // the root element.
    std::istringstream in("\xEF\xBB\xBF<Input><InputConfiguration name=\"A\"><AxisConfiguration name=\"S\">"
                          "<sensitivity>2.5</sensitivity></AxisConfiguration></InputConfiguration></Input>");
    InputLoaderXML loader(&in);
    auto p = loader.Load().record;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->inputConfigurations[0]->axes[0]->sensitivity, 2.5f);
    std::ostringstream out;
    InputSaverXML saver(&out);
    // The record goes from loader to saver directly, without a model in between.
    ASSERT_TRUE(saver.Save(*p));
    EXPECT_NE(out.str().find("<sensitivity>2.5</sensitivity>"), std::string::npos);
    // A search backwards from position 0 can only match at the very start, so nothing, not even a
    // byte order mark, may come before the declaration.
    EXPECT_EQ(out.str().rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>", 0), 0u);
    // The global locale belongs to the whole process, so it is put back for the tests that follow.
    std::locale::global(std::locale::classic());
}

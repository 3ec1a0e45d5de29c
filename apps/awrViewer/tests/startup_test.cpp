/*
 * Tests for how the viewer starts up. The ConnectionWord tests call the parsing functions
 * directly: they check how a word splits into user, password and alias, and how the password is
 * wiped from argument memory. StartupTest runs awrViewerMain and FormShow on the SQLite ViewerTest
 * fixture, covering bad command lines and reports, the choice of a report by file dialog, the
 * private folder under $TEMP, the command line's login, the window title and closing. The fixture
 * records every message box, so most cases count the boxes before and after to show that exactly
 * one was added.
 */
#include "apps/awrViewer/tests/viewer.h"

#include "core/errors.h"
#include "core/files.h"
#include "platform/os/system.h"
#include "platform/ui/filedialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using namespace vesk;

namespace {

// Turns literal words into the STRING list that awrViewerMain and FormShow take as their command
// line.
std::vector<STRING> words(std::initializer_list<const char*> list) {
    std::vector<STRING> result;
    for (const char* word : list)
        result.emplace_back(word);
    return result;
}

} // namespace

// The alias is the text after the first "@" up to any later "@", the user the text before a "/" or
// that "@", and the password the text between them up to a second "/". Blanks around each part are
// dropped, and an empty part stays empty.
TEST(ConnectionWord, SplitsUserPasswordAndAlias) {
    struct Case {
        const char* word;
        const char* user;
        const char* password;
        const char* alias;
    } cases[] = {
        {"RIVOD", "", "", "RIVOD"},
        {"kassierer/geheim@RIVOD", "kassierer", "geheim", "RIVOD"},
        {"kassierer@RIVOD", "kassierer", "", "RIVOD"},
        {"@RIVOD", "", "", "RIVOD"},
        {"RIVOD@", "", "", "RIVOD"},
        {" anna / pw @ CLUB ", "anna", "pw", "CLUB"},
        {"anna/pw/rest@CLUB@more", "anna", "pw", "CLUB"},
    };
    for (const Case& c : cases) {
        const ConnectionWord split = splitConnectionWord(c.word);
        EXPECT_STREQ(split.user.c_str(), c.user) << c.word;
        EXPECT_STREQ(split.password.c_str(), c.password) << c.word;
        EXPECT_STREQ(split.alias.c_str(), c.alias) << c.word;
    }
}

// blankPassword rewrites the word in place: the "/password" part goes, and the rest moves left
// over it.
TEST(ConnectionWord, PasswordAndItsLengthLeaveTheArgumentMemory) {
    struct Case {
        const char* word;
        const char* rewritten;
    } cases[] = {
        {"kassierer/geheim@RIVOD", "kassierer@RIVOD"},
        {"anna/pw/rest@CLUB", "anna@CLUB"},
        {" anna / pw @ CLUB ", " anna @ CLUB "},
        {"/pw@RIVOD", "@RIVOD"},
        {"kassierer@RIVOD", "kassierer@RIVOD"},
        {"RIVOD", "RIVOD"},
        // Without an alias after the "@" there is no user part, and so no password.
        {"a/b@", "a/b@"},
        {"a/b@@x", "a/b@@x"},
        {"RIVOD/x", "RIVOD/x"},
    };
    // For example "kassierer/geheim@RIVOD" has 22 characters and becomes "kassierer@RIVOD" with
    // 15, so 7 NUL bytes must follow it. The std::string keeps its size of 22 because the word is
    // written through data().
    for (const Case& c : cases) {
        std::string word = c.word;
        blankPassword(word.data());
        // The old length is all NUL bytes after the rewritten word.
        const std::string expected = c.rewritten + std::string(word.size() - std::strlen(c.rewritten), '\0');
        EXPECT_EQ(word, expected) << c.word;
        // Splitting again must give the same user and alias, with the password gone.
        const ConnectionWord before = splitConnectionWord(c.word);
        const ConnectionWord after = splitConnectionWord(word.c_str());
        EXPECT_STREQ(after.user.c_str(), before.user.c_str()) << c.word;
        EXPECT_STREQ(after.alias.c_str(), before.alias.c_str()) << c.word;
        EXPECT_TRUE(after.password.isEmpty()) << c.word;
    }
}

TEST(ConnectionWord, ArgumentsKeepThePasswordThatTheArgumentMemoryLoses) {
    // The layout is "awrViewer" at 0, a NUL at 9, an empty word at 10, the 20-character connection
    // word at 11 and its NUL at 31, then "r.awr" at 32.
    std::string memory =
        std::string("awrViewer") + '\0' + '\0' + "kassier/geheim@RIVOD" + '\0' + "r.awr" + '\0';
    char* argv[] = {memory.data(), memory.data() + 10, memory.data() + 11, memory.data() + 32, nullptr};
    // argc 4 counts the program name, so the three arguments are the empty word, the connection
    // word and the report.
    const std::vector<STRING> arguments = takeArguments(4, argv);
    ASSERT_EQ(arguments.size(), 3u);
    // The returned copy still holds the password, although the memory that argv points into no
    // longer does.
    EXPECT_STREQ(arguments[1].c_str(), "kassier/geheim@RIVOD");
    EXPECT_STREQ(splitConnectionWord(arguments[1]).password.c_str(), "geheim");
    EXPECT_EQ(memory.find("geheim"), std::string::npos);
    // The 21 bytes that held the word and its NUL now hold "kassier@RIVOD" (13) plus 8 NULs,
    // because removing "/geheim" freed 7 bytes.
    EXPECT_EQ(memory.substr(11, 21), std::string("kassier@RIVOD") + std::string(8, '\0'));
    // The word after it was not moved.
    EXPECT_STREQ(argv[3], "r.awr");
}

class StartupTest : public ViewerTest {};

TEST_F(StartupTest, UnusableCommandLinesAndReportsEndBeforeAnyWindow) {
    // Only good.awr is a well-formed report. It is used in the case that has one argument too
    // many.
    const std::string good =
        writeReport("<sql_report><query><sql>select 1</sql></query></sql_report>", "good.awr");
    const std::string nested =
        writeReport("<reports><sql_report><query/></sql_report></reports>", "nested.awr");
    const std::string other = writeReport("<?xml version=\"1.0\"?><report/>", "other.awr");
    const std::string missing = aliases.path("missing.awr");
    // A good report but for the white space that takes it past 16 MB.
    const std::string large =
        writeReport("<sql_report><query><sql>select 1" + std::string(16 * 1024 * 1024, ' ') +
                        "</sql></query></sql_report>",
                    "large.awr");
    struct Case {
        std::vector<STRING> arguments;
        std::string message;
    } cases[] = {
        {{}, "There is no SQL-Report defined"},
        {words({"TESTDB", good.c_str(), "third"}), "There is bad SQL-Report defined"},
        {words({"", ""}), "There is bad SQL-Report defined"},
        // A path with a blank that reached the program as two words.
        {words({"TESTDB", aliases.path("with").c_str(), "blank.awr"}), "There is bad SQL-Report defined"},
        {words({"TESTDB", nested.c_str()}), "There is bad SQL-Report defined"},
        {words({"TESTDB", other.c_str()}), "There is bad SQL-Report defined"},
        {words({"TESTDB", missing.c_str()}), missing},
        {words({"TESTDB", large.c_str()}),
         "The report file " + large + " is larger than 16 MB and is not read"},
    };
    // Each refused start returns -1, shows exactly one error box whose text contains the expected
    // words, opens no window and creates no private folder.
    for (const Case& c : cases) {
        const size_t before = messages.messages().size();
        EXPECT_EQ(awrViewerMain(c.arguments), -1) << c.message;
        ASSERT_EQ(messages.messages().size(), before + 1) << c.message;
        const auto& shown = messages.messages().back();
        EXPECT_NE(std::string(shown.text.c_str()).find(c.message), std::string::npos) << shown.text.c_str();
        EXPECT_STREQ(shown.caption.c_str(), "Error");
        EXPECT_EQ(shown.icon, ui::MessageIcon::Error);
        EXPECT_FALSE(anyWindowShown()) << c.message;
        struct stat status {};
        EXPECT_NE(stat(privateFolderPath().c_str(), &status), 0) << c.message;
    }
    // The -1 these runs return reads as 255 once it is narrowed to one unsigned byte.
    EXPECT_EQ(static_cast<unsigned char>(-1), 255);
}

// The database alone, as the menu entry starts the viewer: the report is chosen
// among those beside the program; without a choice the viewer just ends.
TEST_F(StartupTest, TheDatabaseAloneAsksForAReportBesideTheProgram) {
    const std::string missing = aliases.path("missing.awr");
    ui::FileDialogRecorder files;
    // No answer is recorded for this first dialog, so no report is chosen and the viewer ends with
    // 0.
    EXPECT_EQ(awrViewerMain(words({"TESTDB"})), 0);
    // The second dialog answers with a path that does not exist, so that start fails like a
    // missing report on the command line.
    files.answer(missing.c_str());
    const size_t before = messages.messages().size();
    EXPECT_EQ(awrViewerMain(words({"TESTDB"})), -1);
    ASSERT_EQ(messages.messages().size(), before + 1);
    EXPECT_NE(std::string(messages.messages().back().text.c_str()).find(missing), std::string::npos);
    // One open dialog for each start, both on the reports folder beside the program and filtered
    // to .awr files.
    ASSERT_EQ(files.dialogs().size(), 2u);
    for (const auto& shown : files.dialogs()) {
        EXPECT_EQ(shown.kind, ui::FileDialog::Kind::open);
        EXPECT_EQ(shown.folder, os::programFolder() + "/reports");
        EXPECT_EQ(shown.filter, "Reports (*.awr)");
    }
    EXPECT_FALSE(anyWindowShown());
}

TEST_F(StartupTest, ReportPathWithBackslashesIsReadWithSlashes) {
    writeReport(report("select 1 as X"), "sub.awr");
    std::string path = aliases.path("sub.awr");
    // Every "/" of the real path becomes a "\", and FormShow must still find the file.
    for (char& c : path)
        if (c == '/') c = '\\';
    form = std::make_unique<TawrViewerForm>();
    ASSERT_TRUE(form->FormShow({"TESTDB", path.c_str()}));
    EXPECT_TRUE(form->QueryMain.active());
}

// The report's name as the dialog or the command line gives it: as Windows-1252
// text where every letter fits, else as UTF-8 text.
TEST_F(StartupTest, AReportIsReadUnderTheNameItsFolderAndFileHave) {
    // Folder and file names with Latin-1 letters, with the euro sign, and with Greek letters,
    // which only UTF-8 can hold.
    for (const char* name : {"berichte ü/Umsätze.awr", "€ Kasse/ß.awr", "Ωmega/λ.awr"}) {
        SCOPED_TRACE(name);
        std::filesystem::create_directories(std::filesystem::path(aliases.path(name)).parent_path());
        const std::string path = writeReport(report("select 1 as X"), name);
        form = std::make_unique<TawrViewerForm>();
        // fromSystemName turns the file system's bytes into the name as the dialog or command line
        // would pass it.
        ASSERT_TRUE(form->FormShow({"TESTDB", fromSystemName(path.c_str())}));
        EXPECT_TRUE(form->QueryMain.active());
        form->close();
    }
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(StartupTest, PrivateFolderIsTheUsersAloneAndGoesWhenEmpty) {
    const STRING folder = privateFolderPath();
    // The folder is named by the process id under $TEMP, which the fixture points at the test's
    // own folder.
    EXPECT_STREQ(folder.c_str(), (temp() + "/AWR_VIEWER" + std::to_string(getpid())).c_str());
    open(report("select 1 as X"));
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_STREQ(db::Session::defaultSession().privateDir().c_str(), folder.c_str());
    form->close();
    // Closing an empty private folder removes it without a message.
    EXPECT_NE(stat(folder.c_str(), &status), 0);
    EXPECT_TRUE(messages.messages().empty());

    // A folder with a file in it stays.
    open(report("select 1 as X"));
    // A file left in the folder keeps it from being removed when the form closes.
    std::ofstream(std::string(folder.c_str()) + "/export.csv") << "x";
    form->close();
    EXPECT_EQ(stat(folder.c_str(), &status), 0);
}

TEST_F(StartupTest, PrivateFolderThatIsALinkOrAnotherUsersIsRefused) {
    const STRING folder = privateFolderPath();
    std::filesystem::create_directory(aliases.path("elsewhere"));
    // A symbolic link put in the folder's place must not be followed.
    ASSERT_EQ(symlink(aliases.path("elsewhere").c_str(), folder.c_str()), 0);
    EXPECT_THROW(makePrivateFolder(folder), IOerror);
    // The link makes the startup fail before any window opens, with one message that names the
    // folder.
    EXPECT_EQ(awrViewerMain(words({"TESTDB", writeReport(report("select 1")).c_str()})), -1);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(std::string(messages.messages()[0].text.c_str()).find(folder.c_str()), std::string::npos);
    EXPECT_FALSE(anyWindowShown());
    unlink(folder.c_str());

    // A plain file in its place is refused the same way.
    std::ofstream(folder.c_str()) << "x";
    EXPECT_THROW(makePrivateFolder(folder), IOerror);
    unlink(folder.c_str());

    // An earlier folder of this user is taken and closed to others.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_NO_THROW(makePrivateFolder(folder));
    struct stat status {};
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    rmdir(folder.c_str());
}

TEST_F(StartupTest, LoginTakesUserAndPasswordOfTheCommandLine) {
    const std::string path = writeReport(report("select 1 as X"));
    form = std::make_unique<TawrViewerForm>();
    // The connection word carries user and password, and both must reach the database's parameters
    // and the login callback.
    ASSERT_TRUE(form->FormShow({"kassierer/geheim@TESTDB", path.c_str()}));
    EXPECT_STREQ(form->DatabaseMain.aliasName().c_str(), "TESTDB");
    EXPECT_STREQ(form->loginUser.c_str(), "kassierer");
    EXPECT_STREQ(form->loginPassword.c_str(), "geheim");
    EXPECT_STREQ(form->DatabaseMain.params().value("USER NAME").c_str(), "kassierer");
    EXPECT_STREQ(form->DatabaseMain.params().value("PASSWORD").c_str(), "geheim");
    db::ParamList login;
    // The login callback is called by hand to see what it fills into a parameter list.
    form->DatabaseMain.onLogin(form->DatabaseMain, login);
    EXPECT_STREQ(login.value("USER NAME").c_str(), "kassierer");
    EXPECT_STREQ(login.value("PASSWORD").c_str(), "geheim");

    // Without them the alias's own login stays.
    form = std::make_unique<TawrViewerForm>();
    ASSERT_TRUE(form->FormShow({"TESTDB", path.c_str()}));
    EXPECT_FALSE(form->DatabaseMain.params().contains("USER NAME"));
    EXPECT_FALSE(form->DatabaseMain.params().contains("PASSWORD"));
    db::ParamList none;
    none.setValue("USER NAME", "alias user");
    // With no command-line login the callback leaves a given user as it is and adds no password.
    form->DatabaseMain.onLogin(form->DatabaseMain, none);
    EXPECT_STREQ(none.value("USER NAME").c_str(), "alias user");
    EXPECT_FALSE(none.contains("PASSWORD"));
}

TEST_F(StartupTest, ReportWithoutStatementSaysSoAndKeepsTheButtonsOff) {
    // No query, a query without SQL, and SQL of only white space all count as having no statement.
    for (const char* xml : {"<sql_report title='T'/>", "<sql_report><query><params/></query></sql_report>",
                            "<sql_report><query><sql>  \n </sql></query></sql_report>"}) {
        const size_t before = messages.messages().size();
        TawrViewerForm& viewer = open(xml);
        ASSERT_EQ(messages.messages().size(), before + 1) << xml;
        EXPECT_STREQ(messages.messages().back().text.c_str(), "There is no SQL-Statement defined");
        EXPECT_EQ(messages.messages().back().icon, ui::MessageIcon::Error);
        EXPECT_FALSE(viewer.ButtonStart->isEnabled());
        EXPECT_FALSE(viewer.ButtonCSVexport->isEnabled());
        EXPECT_FALSE(viewer.ButtonXMLexport->isEnabled());
        // Unlike a bad command line, a report without a statement still shows the window, with its
        // buttons off.
        EXPECT_TRUE(viewer.isVisible());
        EXPECT_FALSE(viewer.QueryMain.active());
    }
}

TEST_F(StartupTest, TitleNamesTheWindowAndTheExportElements) {
    TawrViewerForm& plain = open(report("select 1 as X"));
    EXPECT_EQ(plain.windowTitle(), "AWR Report Viewer");
    // Without table_name and record_name the export uses "data" and "entry".
    EXPECT_STREQ(plain.tableName.c_str(), "data");
    EXPECT_STREQ(plain.recordName.c_str(), "entry");
    TawrViewerForm& named =
        open("<sql_report title='Bestand' table_name='lager' record_name='artikel'><query><sql>select 1 as X"
             "</sql></query></sql_report>");
    EXPECT_EQ(named.windowTitle(), "AWR Report Viewer - Bestand");
    EXPECT_STREQ(named.tableName.c_str(), "lager");
    EXPECT_STREQ(named.recordName.c_str(), "artikel");
}

TEST_F(StartupTest, ClosingEndsTheQueryAndTheConnection) {
    open(report("select 1 as X"));
    form->close();
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_FALSE(form->QueryMain.active());
    EXPECT_FALSE(form->DatabaseMain.connected());
}

// An alias whose folder holds no database: the report's open names the folder
// and leaves it empty.
TEST_F(StartupTest, AnAliasWithoutDatabaseIsReportedAndMadeNoFile) {
    const std::string empty = aliases.path("empty");
    std::filesystem::create_directory(empty);
    // NODB is an alias on a folder that holds no database file, and TESTDB is kept beside it.
    aliases.writeConfig("[TESTDB]\nTYPE=STANDARD\nPATH=" + aliases.folder +
                        "\n[NODB]\nTYPE=STANDARD\nPATH=" + empty + "\n");
    form = std::make_unique<TawrViewerForm>();
    form->FormShow({"NODB", writeReport(report("select 1 as X")).c_str()});
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(
        std::string(messages.messages()[0].text.c_str()).find("There is no database in the folder " + empty),
        std::string::npos)
        << messages.messages()[0].text.c_str();
    // Opening must not create a database file in the empty folder.
    EXPECT_TRUE(std::filesystem::is_empty(empty));
}

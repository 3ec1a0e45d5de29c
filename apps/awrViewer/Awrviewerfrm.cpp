/*
 * Runs the report viewer's window. awrViewerMain gathers the connection word and the report path.
 * FormShow reads and parses the report XML, and buildReportUi turns its chart, query and params
 * elements into chart series, parameter rows and the SQL of QueryMain. Each run passes through
 * closeForRun (widths kept, query closed, points cleared, parameters bound) before QueryMain
 * opens; its afterOpen callback, QueryMainAfterOpen, then formats money columns, sizes the grid
 * and fills the chart. Series and parameter rows hold raw pointers into the parsed document, which
 * the form owns for its whole life.
 */
#include "apps/awrViewer/Awrviewerfrm.h"

#include "apps/awrViewer/Exportthreads.h"
#include "apps/common/Statusfrm.h"

#include "platform/chart/chart.h"
#include "platform/os/system.h"
#include "platform/ui/application.h"
#include "platform/ui/filedialog.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"

#include "xml/markup.h"
#include "xml/reader/parser.h"

#include "core/errors.h"
#include "core/files.h"
#include "core/numbers.h"
#include "core/tokenizer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

using namespace vesk;

namespace {

const char* const programTitle = "AWR Report Viewer";

// The first direct child with exactly this tag.
xml::Element* childNamed(const xml::Element& parent, const char* tag) {
    // Only direct children are searched, so a tag nested deeper is not found; nullptr when no
    // child matches.
    for (unsigned i = 0; i < parent.getNumObjects(); ++i) {
        xml::Element* child = parent.getElement(i);
        if (child->getTag() == tag) return child;
    }
    return nullptr;
}

void showError(const STRING& text, ui::MessageIcon icon = ui::MessageIcon::Error) {
    ui::messageBox(text, "Error", icon);
}

// A report is a few kilobytes of XML; a file beyond this is none, and parsing
// it would only cost memory.
constexpr size_t largestReportFile = 16 * 1024 * 1024;

// Reads the report file into text; false, after a message, when it is too large.
bool readReportFile(std::ifstream& file, const STRING& path, std::string& text) {
    char chunk[65536];
    // The gcount test keeps the last, partial chunk: read fails on it, yet it has filled gcount
    // bytes that still belong to the text.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(file.gcount()));
        // The check runs after each chunk, so at most one chunk beyond the limit is ever held.
        if (text.size() > largestReportFile) {
            showError("The report file " + path + " is larger than 16 MB and is not read");
            return false;
        }
    }
    return true;
}

chart::Series* makeSeries(chart::Chart& target, const STRING& type, const STRING& subtype,
                          const xml::Element& data) {
    // A line series takes no subtype. Any other subtype is ignored, and so is an unknown subtype
    // of the other kinds, which keeps the series' default.
    if (type == "line") return &target.addSeries(chart::SeriesKind::line);
    if (type == "bar") {
        chart::Series& series = target.addSeries(chart::SeriesKind::bar);
        if (subtype == "normal") series.multiBar = chart::MultiBar::none;
        if (subtype == "side") series.multiBar = chart::MultiBar::side;
        if (subtype == "stacked") series.multiBar = chart::MultiBar::stacked;
        if (subtype == "stacked100") series.multiBar = chart::MultiBar::stacked100;
        return &series;
    }
    if (type == "area") {
        chart::Series& series = target.addSeries(chart::SeriesKind::area);
        if (subtype == "normal") series.multiArea = chart::MultiArea::none;
        if (subtype == "stacked") series.multiArea = chart::MultiArea::stacked;
        if (subtype == "stacked100") series.multiArea = chart::MultiArea::stacked100;
        return &series;
    }
    if (type == "pie") {
        chart::Series& series = target.addSeries(chart::SeriesKind::pie);
        // The number is clamped into int range before narrowing, so a huge "explode" value
        // saturates instead of wrapping.
        series.explodeBiggest = static_cast<int>(
            std::clamp<int64_t>(leadingNumber(data.getAttribute("explode")), std::numeric_limits<int>::min(),
                                std::numeric_limits<int>::max()));
        const STRING others = data.getAttribute("others");
        if (!others.isEmpty()) {
            // A trailing "%" makes the limit a share of the pie, any other text an absolute value;
            // the limit is read from the same text in both cases.
            series.otherSlices =
                others.endsWith("%") ? chart::OtherSlices::belowPercent : chart::OtherSlices::belowValue;
            series.otherLimit = static_cast<double>(leadingNumber(others));
        }
        return &series;
    }
    // An unknown type makes no series, and buildSeries then skips that data element.
    return nullptr;
}

void setMarks(chart::Series& series, const STRING& mark) {
    static const std::pair<const char*, chart::MarksStyle> styles[] = {
        {"value", chart::MarksStyle::value},
        {"percent", chart::MarksStyle::percent},
        {"label", chart::MarksStyle::label},
        {"labelPercent", chart::MarksStyle::labelPercent},
        {"labelValue", chart::MarksStyle::labelValue},
        {"percentTotal", chart::MarksStyle::percentTotal},
        {"labelPercentTotal", chart::MarksStyle::labelPercentTotal},
    };
    // "hidden" only hides the marks and keeps the style. A known style name shows the marks in
    // that style. Any other value, empty included, leaves both as they were.
    if (mark == "hidden") {
        series.marksVisible = false;
        return;
    }
    for (const auto& [name, style] : styles)
        if (mark == name) {
            series.marksStyle = style;
            series.marksVisible = true;
        }
}

// "yes" or "no" sets the switch; any other value leaves it.
void setSwitch(bool& target, const STRING& value) {
    if (value == "yes") target = true;
    if (value == "no") target = false;
}

// Lays out pending layouts now, so that widths are known before the first paint.
void settleLayouts() {
    // Repeated, because laying out one widget can post new layout requests for the widgets nested
    // in it.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

bool readHexColour(const STRING& text, unsigned& value) {
    if (text.isEmpty()) return false;
    for (unsigned i = 0; i < text.strlen(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    value = convertText<unsigned>(text.c_str(), 16);
    return true;
}

} // namespace

ConnectionWord splitConnectionWord(const STRING& word) {
    ConnectionWord result;
    T_STRING connection(word);
    // Splitting at "@": "anna/pw@CLUB" gives "anna/pw" and "CLUB", while a bare "CLUB" has no
    // second token and is taken as the alias alone.
    T_STRING first = connection.getFirstToken("@");
    T_STRING second = connection.getNextToken();
    if (second.isEmpty()) {
        result.alias = first;
        return result;
    }
    result.alias = second;
    T_STRING userPart(first);
    // The user part is split at "/"; without a slash the password stays empty, and FormShow then
    // leaves the login's password unset.
    result.user = userPart.getFirstToken("/");
    result.password = userPart.getNextToken();
    return result;
}

void blankPassword(char* word) {
    char* at = std::strchr(word, '@');
    if (!at) return;
    // No user part when nothing but blanks follows up to the next "@".
    const char* alias = at + 1;
    // This matches splitConnectionWord, which reads a word with nothing after "@" as a bare alias;
    // such a word is left untouched.
    while (*alias == ' ' || *alias == '\t')
        ++alias;
    if (!*alias || *alias == '@') return;
    // Only a slash before the "@" counts, so a "/" inside the alias is never taken for the
    // password separator.
    char* slash = static_cast<char*>(std::memchr(word, '/', static_cast<size_t>(at - word)));
    if (!slash) return;
    // The word closes up over the password and NUL bytes fill its old length,
    // so that neither the password nor its length stays readable.
    const size_t length = std::strlen(word);
    const size_t kept = std::strlen(at);
    std::memmove(slash, at, kept);
    // For "anna/pw@CLUB" (length 12, slash at 4): kept is 5, the alias moves to index 4, and 12 -
    // 4 - 5 = 3 bytes from index 9 become NUL. The first of them ends the new string.
    std::memset(slash + kept, 0, length - static_cast<size_t>(slash - word) - kept);
}

std::vector<STRING> takeArguments(int argc, char** argv) {
    std::vector<STRING> arguments;
    // The copies are made before any blanking, so the returned connection word still carries the
    // password for the login.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(fromSystemName(argv[i]));
    // Only the first non-empty argument is rewritten; the report path and any later words keep
    // their text.
    for (int i = 1; i < argc; ++i)
        if (*argv[i]) {
            blankPassword(argv[i]);
            break;
        }
    return arguments;
}

STRING privateFolderPath() {
    STRING path = systemName(tempDirectory());
    if (!path.endsWith("/")) path += "/";
    // The process id makes the folder differ between viewers running at once; for a temporary
    // folder "/tmp" and pid 1234 it is "/tmp/AWR_VIEWER1234".
    return path + "AWR_VIEWER" + decimal(getpid());
}

void fitColumnWidths(std::vector<int>& widths, int gridWidth) {
    // The 50 pixels are left for the grid's own margin; a column counts as wide when it is at
    // least this size.
    const int available = gridWidth - 50;
    int narrow = 0;
    int wide = 0;
    for (int width : widths)
        width < available ? narrow += width : ++wide;
    if (wide == 0) return;
    // For gridWidth 650 and widths {100, 200, 700, 900}: available 600, narrow 300, wide 2, share
    // max(150, 300) = 300, so both wide columns become 300.
    const int share = std::max((available - narrow) / wide, available / 2);
    for (int& width : widths)
        if (width >= available) width = share;
}

QColor pointColour(const STRING& colourAttribute, int row) {
    unsigned value = 0;
    if (readHexColour(colourAttribute, value)) return chart::fromWindowsColour(value);
    // The row, taken modulo the palette size, picks the colour, so the palette repeats once rows
    // outnumber its colours.
    return chart::palette()[static_cast<size_t>(row) % chart::palette().size()];
}

TawrViewerForm::TawrViewerForm(QWidget* owner)
    : QWidget(owner), ScrollBoxParams(new QScrollArea(this)), parameterBox(new QWidget),
      Panel1(new QWidget(this)), ButtonStart(new QPushButton("Start", Panel1)),
      ButtonCSVexport(new QPushButton("CSV Export", Panel1)),
      ButtonXMLexport(new QPushButton("XML Export", Panel1)),
      VersionLabel(new QLabel(QString(programTitle) + " 1.2", Panel1)), Label2(new QLabel),
      PageControl(new QTabWidget), DBGridMain(new ui::DBGrid), Chart(new chart::ChartView),
      ChartMenu(new QMenu(Chart)) {
    // Sets up the widgets, the chart's context menu and the database callbacks. The report itself
    // is built later, by FormShow.
    setObjectName("awrViewerForm");
    setWindowTitle(programTitle);
    resize(709, 442);

    ScrollBoxParams->setObjectName("ScrollBoxParams");
    ScrollBoxParams->setFrameShape(QFrame::NoFrame);
    ScrollBoxParams->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A starting height only; buildParameters sets the height to fit the rows.
    ScrollBoxParams->setFixedHeight(97);
    ScrollBoxParams->setWidget(parameterBox);
    // The filter lets eventFilter lay the parameter rows out again whenever the box is resized.
    ScrollBoxParams->installEventFilter(this);

    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->setSpacing(5);
    for (QPushButton* button : {ButtonStart, ButtonCSVexport, ButtonXMLexport}) {
        button->setFixedSize(75, 25);
        buttons->addWidget(button);
    }
    ButtonStart->setObjectName("ButtonStart");
    ButtonCSVexport->setObjectName("ButtonCSVexport");
    ButtonXMLexport->setObjectName("ButtonXMLexport");
    buttons->addStretch(1);
    VersionLabel->setObjectName("VersionLabel");
    buttons->addWidget(VersionLabel);

    Label2->setObjectName("Label2");
    Label2->setText("Please enter the parameter values and click on \"Start\" to start the query");
    QFont hint = Label2->font();
    hint.setBold(true);
    hint.setUnderline(true);
    Label2->setFont(hint);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2->setContentsMargins(8, 8, 8, 8);

    PageControl->setObjectName("PageControl");
    DBGridMain->setObjectName("DBGridMain");
    DBGridMain->setReadOnly(true);
    DBGridMain->setDataSet(&QueryMain);
    PageControl->addTab(DBGridMain, "Table");
    Chart->setObjectName("Chart");
    PageControl->addTab(Chart, "Chart");
    // Hidden until the first result opens. QueryMainAfterOpen then shows it and hides the hint.
    PageControl->hide();
    Chart->setContextMenuPolicy(Qt::CustomContextMenu);
    ChartMenu->addAction("Print...", this, ui::guarded([this] { PrintClick(); }));
    ChartMenu->addAction("Save...", this, ui::guarded([this] { SaveClick(); }));
    connect(Chart, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ChartMenu->popup(Chart->mapToGlobal(at)); });
    connect(DBGridMain, &QAbstractItemView::doubleClicked, this,
            ui::guarded([this] { DBGridMainDblClick(); }));

    // The hint and the page control share the space below the buttons.
    auto* results = new QWidget(this);
    auto* stack = new QStackedLayout(results);
    // StackAll keeps both widgets in the same place, and plain show and hide calls choose which
    // one is seen.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(Label2);
    stack->addWidget(PageControl);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ScrollBoxParams);
    layout->addWidget(Panel1);
    layout->addWidget(results, 1);

    DatabaseMain.setDatabaseName("theDatabase");
    // A report file is SQL from outside the program: it may read, never write.
    DatabaseMain.setReadOnly(true);
    // The login callback repeats the user and password from the connection word, so a login the
    // database asks for again still gets them.
    DatabaseMain.onLogin = [this](db::Database&, db::ParamList& login) { DatabaseMainLogin(login); };
    QueryMain.setName("QueryMain");
    QueryMain.setDatabaseName("theDatabase");
    // Every successful open, whether from Start, from an export or from buildReportUi, ends in
    // QueryMainAfterOpen.
    QueryMain.afterOpen = [this](db::DataSet&) { QueryMainAfterOpen(); };
    QueryParam.setName("QueryParam");
    QueryParam.setDatabaseName("theDatabase");

    connect(ButtonStart, &QPushButton::clicked, this, ui::guarded([this] { ButtonStartClick(); }));
    connect(ButtonCSVexport, &QPushButton::clicked, this, ui::guarded([this] { ButtonCSVexportClick(); }));
    connect(ButtonXMLexport, &QPushButton::clicked, this, ui::guarded([this] { ButtonXMLexportClick(); }));
    FormCreate();
}

TawrViewerForm::~TawrViewerForm() {
    // The body runs before the members are destroyed, and the grid is a child widget that the
    // QWidget base destroys last, so without this the grid would briefly point at a destroyed
    // QueryMain.
    DBGridMain->setDataSet(nullptr);
    // Also after an early end that never reached the close; a folder with an export in it stays.
    if (!privateFolder.isEmpty()) rmdir(privateFolder.c_str());
}

void TawrViewerForm::FormCreate() {
    // The session is given the per-process folder before any query opens, and exportPath later
    // writes the export files there.
    privateFolder = privateFolderPath();
    makePrivateFolder(privateFolder);
    DatabaseMain.session().setPrivateDir(privateFolder);
}

bool TawrViewerForm::FormShow(const std::vector<STRING>& words) {
    for (QPushButton* button : {ButtonStart, ButtonCSVexport, ButtonXMLexport})
        button->setEnabled(false);
    PageControl->setTabVisible(1, false);
    // Only a call with exactly the connection word and the report path loads a report; any other
    // count reaches the bad-report message below, because reportElement is null then.
    if (words.size() == 2) {
        const ConnectionWord connection = splitConnectionWord(words[0]);
        loginUser = connection.user;
        loginPassword = connection.password;
        STRING path = words[1];
        // Backslashes become slashes, so a Windows-style path such as "reports\\day.awr" is read
        // the same way.
        path.replaceChar('\\', '/');
        try {
            std::ifstream file(systemName(path).c_str(), std::ios::binary);
            if (!file.is_open()) throw OpenReadError(path);
            std::string text;
            if (!readReportFile(file, path, text)) return false;
            // The whole text is read first, so the size limit applies before any parsing.
            xml::Parser parser(std::make_unique<std::istringstream>(std::move(text)), path);
            document = parser.readXmlDocument();
        } catch (const IOerror& error) {
            showError(STRING(error.what()));
            return false;
        }
        DatabaseMain.setAliasName(connection.alias);
        if (!loginUser.isEmpty()) DatabaseMain.params().setValue("USER NAME", loginUser);
        if (!loginPassword.isEmpty()) DatabaseMain.params().setValue("PASSWORD", loginPassword);
        // A document with no sql_report child leaves reportElement null and fails below.
        reportElement = childNamed(*document, "sql_report");
    }
    if (!reportElement) {
        showError("There is bad SQL-Report defined");
        return false;
    }
    show();
    // The layouts settle before the build, so that buildParameters reads the real width of the
    // scroll box.
    settleLayouts();
    try {
        buildReportUi(*reportElement);
    } catch (...) {
        // A failure while building is shown, but the window stays open and FormShow still returns
        // true.
        ui::Application::instance().showException(std::current_exception());
    }
    return true;
}

void TawrViewerForm::DatabaseMainLogin(db::ParamList& login) {
    if (!loginUser.isEmpty()) login.setValue("USER NAME", loginUser);
    if (!loginPassword.isEmpty()) login.setValue("PASSWORD", loginPassword);
}

void TawrViewerForm::buildReportUi(xml::Element& report) {
    tableName = report.getAttribute("table_name");
    // These names default to "data" and "entry" and are passed to the XML export.
    if (tableName.isEmpty()) tableName = "data";
    recordName = report.getAttribute("record_name");
    if (recordName.isEmpty()) recordName = "entry";
    reportTitle = report.getAttribute("title");
    moneyColumns = report.getAttribute("money");
    if (!reportTitle.isEmpty()) setWindowTitle(windowTitle() + " - " + ui::toQString(reportTitle));

    // The chart is built before the query opens, so that QueryMainAfterOpen finds the series when
    // the report has no parameters and opens at once.
    chartElement = childNamed(report, "chart");
    if (chartElement) buildChart(*chartElement);

    bool statement = false;
    if (xml::Element* query = childNamed(report, "query")) {
        // A statement of white space only counts as none.
        if (xml::Element* sql = childNamed(*query, "sql")) {
            const STRING text = sql->getValue(xml::RAW_MODE);
            statement = !STRING(text).stripBlanks().isEmpty();
            if (statement) QueryMain.addSQL(text);
        }
        paramElements.clear();
        if (xml::Element* params = childNamed(*query, "params")) buildParameters(*params);
        if (paramElements.empty()) {
            ScrollBoxParams->hide();
            // Without parameters the query runs as soon as the report is loaded. With parameters
            // it waits for Start.
            if (statement) QueryMain.open();
        } else {
            ScrollBoxParams->show();
        }
    }
    if (!statement) {
        showError("There is no SQL-Statement defined");
        return;
    }
    for (QPushButton* button : {ButtonStart, ButtonCSVexport, ButtonXMLexport})
        button->setEnabled(true);
    // Tab 1 is the chart page, offered only when at least one data element made a series.
    PageControl->setTabVisible(1, !chartSeries.empty());
}

void TawrViewerForm::buildChart(xml::Element& element) {
    chart::Chart& target = Chart->chart();
    // The old series go first, so that chartSeries and the chart's own series stay in step.
    target.removeAllSeries();
    chartSeries.clear();
    const STRING type = element.getAttribute("type");
    const STRING subtype = element.getAttribute("subtype");
    for (unsigned i = 0; i < element.getNumObjects(); ++i) {
        xml::Element* data = element.getElement(i);
        if (data->getTag() == "data") buildSeries(*data, type, subtype);
    }
    STRING title = element.getAttribute("title");
    // The chart title falls back to the report's title, which buildReportUi reads before calling
    // here.
    if (title.isEmpty()) title = reportTitle;
    target.titleVisible = !title.isEmpty();
    target.title = title.isEmpty() ? QStringList() : QStringList{ui::toQString(title)};
    setSwitch(target.legendVisible, element.getAttribute("legend"));
    static const std::pair<const char*, chart::AxisPosition> axes[] = {{"left", chart::leftAxis},
                                                                       {"right", chart::rightAxis},
                                                                       {"bottom", chart::bottomAxis},
                                                                       {"top", chart::topAxis}};
    for (const auto& [name, position] : axes) {
        // The attribute names are built from the axis names, such as "leftAxisTitle" and
        // "bottomAxisGrid".
        const STRING caption = element.getAttribute(STRING(name) + "AxisTitle");
        if (!caption.isEmpty()) target.axes[position].title = ui::toQString(caption);
        setSwitch(target.axes[position].grid, element.getAttribute(STRING(name) + "AxisGrid"));
    }
}

void TawrViewerForm::buildSeries(xml::Element& data, const STRING& defaultType,
                                 const STRING& defaultSubtype) {
    STRING type = data.getAttribute("type");
    if (type.isEmpty()) type = defaultType;
    STRING subtype = data.getAttribute("subtype");
    if (subtype.isEmpty()) subtype = defaultSubtype;
    chart::Series* series = makeSeries(Chart->chart(), type, subtype, data);
    if (!series) return;
    series->title = ui::toQString(data.getAttribute("title"));
    unsigned colour = 0;
    if (readHexColour(data.getAttribute("color"), colour)) series->colour = chart::fromWindowsColour(colour);
    setMarks(*series, data.getAttribute("mark"));
    // The marks of a series that shows a money column get two decimals, like that column in the
    // grid.
    if (isMoneyColumn(data.getAttribute("value"))) series->markPlaces = 2;
    const STRING vertical = data.getAttribute("vaxis");
    if (vertical == "left") series->verticalAxis = chart::VerticalAxis::left;
    if (vertical == "right") series->verticalAxis = chart::VerticalAxis::right;
    if (vertical == "both") series->verticalAxis = chart::VerticalAxis::both;
    const STRING horizontal = data.getAttribute("haxis");
    if (horizontal == "top") series->horizontalAxis = chart::HorizontalAxis::top;
    if (horizontal == "bottom") series->horizontalAxis = chart::HorizontalAxis::bottom;
    if (horizontal == "both") series->horizontalAxis = chart::HorizontalAxis::both;
    setSwitch(series->showInLegend, data.getAttribute("legend"));
    // The data element is kept so that fillChart can read its value, label and color attributes on
    // every run.
    chartSeries.emplace_back(series, &data);
}

void TawrViewerForm::buildParameters(xml::Element& params) {
    // A label shorter than 16 characters still gets a 16-character column, so labelLeft is at
    // least 128 pixels.
    unsigned longestLabel = 16;
    for (unsigned i = 0; i < params.getNumObjects(); ++i) {
        xml::Element* param = params.getElement(i);
        if (param->getTag() != "param") continue;
        const STRING label = param->getAttribute("label");
        const xml::Element* valueList = childNamed(*param, "query");
        ParameterGui row;
        row.createParameterControls(parameterBox, label, param->getAttribute("value"),
                                    param->getAttribute("type"),
                                    valueList ? valueList->getValue(xml::RAW_MODE) : STRING(),
                                    static_cast<int>(paramEditor.size()), QueryParam);
        paramElements.push_back(param);
        // paramElements and paramEditor grow together, and bindParameters relies on matching
        // indices.
        paramEditor.push_back(row);
        longestLabel = std::max(longestLabel, label.strlen());
    }
    labelLeft = static_cast<int>(longestLabel) * 8;
    ScrollBoxParams->setFixedHeight(paramEditor.boxHeight());
    // With 6 or more rows, 20 pixels are left for the vertical scroll bar. The height is one
    // rowHeight per row plus 16.
    parameterBox->resize(ScrollBoxParams->width() - (paramEditor.size() >= 6 ? 20 : 0),
                         static_cast<int>(paramEditor.size()) * ParameterGui::rowHeight + 16);
    paramEditor.layoutParameters(ScrollBoxParams, labelLeft);
}

void TawrViewerForm::bindParameters() {
    for (size_t j = 0; j < paramEditor.size(); ++j) {
        const xml::Element& param = *paramElements[j];
        // Each parameter is bound by its name attribute, with the value now in its row's control.
        bindParameter(QueryMain, param.getAttribute("name"),
                      bindingType(param.getAttribute("type"), paramEditor[j]),
                      paramEditor[j].getParameterValue());
    }
}

void TawrViewerForm::ButtonStartClick() {
    closeForRun();
    QueryMain.open();
}

void TawrViewerForm::closeForRun() {
    columnWidths.clear();
    // The widths are read before the close, so that QueryMainAfterOpen can restore them when the
    // new result has the same number of columns.
    for (int column = 0; column < DBGridMain->model()->columnCount(); ++column)
        columnWidths.push_back(DBGridMain->columnWidth(column));
    QueryMain.close();
    // A run that fails leaves no points of the one before.
    for (auto& [series, data] : chartSeries)
        series->clear();
    Chart->update();
    // Binding comes after the close and before the caller opens the query, so the new run uses the
    // current parameter values.
    bindParameters();
}

STRING TawrViewerForm::exportPath(const char* fileName) const {
    STRING folder = DatabaseMain.session().privateDir();
    // If the session has no private folder, the export goes to the temporary folder.
    if (folder.isEmpty()) folder = tempDirectory();
    if (!folder.endsWith("/")) folder += "/";
    return folder + fileName;
}

void TawrViewerForm::ButtonCSVexportClick() {
    const STRING path = exportPath("export.csv");
    exportResult(
        [&](bool readAhead) { return new EXPORT_CSV_THREAD(*statusForm, QueryMain, path, readAhead); });
}

void TawrViewerForm::ButtonXMLexportClick() {
    const STRING path = exportPath("export.xml");
    exportResult([&](bool readAhead) {
        return new EXPORT_XML_THREAD(*statusForm, QueryMain, path, tableName, recordName, readAhead);
    });
}

void TawrViewerForm::exportResult(const std::function<StatusThread*(bool readAhead)>& makeWorker) {
    // An open result is exported as it is only for a report without parameters. With parameters, a
    // fresh run makes sure the file matches the values now entered.
    if (QueryMain.active() && paramEditor.empty()) {
        runExport(makeWorker(false));
        return;
    }
    // The run of "Start" is read once, by the worker as it writes; the grid then shows its rows.
    closeForRun();
    // The query is set to be read ahead before the worker is made with readAhead true. Opening
    // comes after runExport's modal dialog has ended.
    QueryMain.startAhead();
    runExport(makeWorker(true));
    QueryMain.open();
}

// The worker owns the query until it ends: the grid neither hears of its moves
// nor paints from it meanwhile, and the modal dialog keeps the controls away.
void TawrViewerForm::runExport(StatusThread* made) {
    const SharedObjectPointer<StatusThread> worker(made);
    const QString caption = ui::toQString(worker->getTitle() + " in progress...");
    statusForm->setWindowTitle(caption);
    statusForm->StatusLabel->setText(caption);
    QueryMain.disableControls();
    // Updates are disabled while the worker runs and enabled again on both paths below.
    PageControl->setUpdatesEnabled(false);
    // Attached before it starts: what a quick worker reports (its error, say) is not lost.
    statusForm->setThread(worker.get());
    try {
        worker->start();
    } catch (...) {
        // If the start fails, the dialog is detached and the controls and updates restored before
        // the exception goes on.
        statusForm->setThread(nullptr);
        PageControl->setUpdatesEnabled(true);
        QueryMain.enableControls();
        throw;
    }
    // exec blocks until the dialog closes, so the code after it runs once the export has ended.
    statusForm->exec();
    PageControl->setUpdatesEnabled(true);
    QueryMain.enableControls();
}

bool TawrViewerForm::isMoneyColumn(const STRING& column) const {
    STRING rest = moneyColumns;
    while (!rest.isEmpty()) {
        const int end = rest.searchChar(';');
        STRING name = end < 0 ? rest : rest.leftString(end);
        // The rest is the text after the ";", or empty when no ";" is left, which ends the loop.
        rest = end < 0 ? STRING() : rest.rightString(static_cast<int>(rest.strlen()) - end - 1);
        // Names are stripped of blanks and compared without case. With "PRICE; total", the column
        // "Total" matches the second name.
        if (name.stripBlanks().compareCI(column) == 0) return true;
    }
    return false;
}

void TawrViewerForm::showMoneyInCents() {
    for (int i = 0; i < QueryMain.fieldCount(); ++i)
        if (isMoneyColumn(QueryMain.field(i).fieldName())) QueryMain.field(i).setDisplayFormat("0.00");
}

void TawrViewerForm::QueryMainAfterOpen() {
    showMoneyInCents();
    PageControl->show();
    Label2->hide();
    // The layouts settle before the grid's width is read, so the fit uses the width the grid
    // really has.
    settleLayouts();
    const int columns = DBGridMain->model()->columnCount();
    // A new column count (the first result, or another statement) means fresh widths. The same
    // count restores those that closeForRun kept.
    if (static_cast<int>(columnWidths.size()) != columns) {
        columnWidths.clear();
        std::vector<int> widths;
        for (int column = 0; column < columns; ++column)
            widths.push_back(DBGridMain->columnWidth(column));
        fitColumnWidths(widths, DBGridMain->width());
        for (int column = 0; column < columns; ++column)
            DBGridMain->setColumnWidth(column, widths[static_cast<size_t>(column)]);
    } else {
        for (int column = 0; column < columns; ++column)
            DBGridMain->setColumnWidth(column, columnWidths[static_cast<size_t>(column)]);
    }
    if (chartElement && !chartSeries.empty()) fillChart();
}

void TawrViewerForm::fillChart() {
    // The old points are dropped, so a second run does not add to the first.
    for (auto& [series, data] : chartSeries)
        series->clear();
    Chart->update();
    int row = 0;
    // Each row adds one point to every series. The row index also picks the palette colour when a
    // series has no readable color.
    for (QueryMain.first(); !QueryMain.eof(); QueryMain.next(), ++row)
        for (auto& [series, data] : chartSeries) {
            const STRING colour = data->getAttribute("color");
            series->add(QueryMain.fieldByName(data->getAttribute("value")).asFloat(),
                        ui::toQString(QueryMain.fieldByName(data->getAttribute("label")).asString()),
                        pointColour(colour, row));
        }
    // The cursor goes back to the first row, so the grid and a later export begin at the top.
    QueryMain.first();
}

void TawrViewerForm::DBGridMainDblClick() {
    const QModelIndex current = DBGridMain->currentIndex();
    const db::Field* field = DBGridMain->columnField(current.column());
    // Nothing is shown when the clicked column has no field or the query is closed.
    if (!field || !QueryMain.active()) return;
    // Shows the cell's full text, with the column label as the title, which is useful when the
    // text is too long for the cell.
    ui::messageBox(field->asString(), field->displayLabel(), ui::MessageIcon::None, ui::MessageButtons::Ok);
}

void TawrViewerForm::PrintClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) PrintChart(printer);
}

void TawrViewerForm::PrintChart(QPrinter& printer) {
    if (!Chart->chart().print(printer)) throw LibraryException("The chart could not be printed");
}

void TawrViewerForm::SaveClick() {
    const QString bitmaps = "Bitmaps (*.png *.bmp)";
    const QString vectors = "SVG vector drawing, in place of a metafile (*.svg)";
    QFileDialog dialog(this, "Save Chart");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({bitmaps, vectors});
    // SVG is offered first. SaveChart takes filter 1 as bitmap and 2 as SVG.
    dialog.selectNameFilter(vectors);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    SaveChart(dialog.selectedFiles().first(), dialog.selectedNameFilter() == bitmaps ? 1 : 2);
}

namespace {

// The file format of a saved chart: the name's extension when it names one,
// else the filter's (the bitmap filter writes BMP).
QString chartFormat(const QString& fileName, int filterIndex) {
    // For "chart.png" with the SVG filter the format is PNG. For "chart" with the bitmap filter it
    // is BMP. An unknown extension such as ".jpg" falls back to the filter.
    const QString extension = QFileInfo(fileName).suffix().toUpper();
    if (extension == "PNG" || extension == "BMP" || extension == "SVG") return extension;
    return filterIndex == 1 ? "BMP" : "SVG";
}

} // namespace

void TawrViewerForm::SaveChart(const QString& fileName, int filterIndex) {
    // A chart that has never been laid out has an empty size and is saved at 640 by 480.
    const QSize size = Chart->size().isEmpty() ? QSize(640, 480) : Chart->size();
    const QString format = chartFormat(fileName, filterIndex);
    const bool saved = format == "SVG"
                           ? Chart->chart().saveSvg(fileName, size)
                           : Chart->chart().saveBitmap(fileName, size, format.toLatin1().constData());
    // A failed save is raised as a write error on that file name.
    if (!saved) throw OpenWriteError(ui::fromQString(fileName));
}

bool TawrViewerForm::eventFilter(QObject* watched, QEvent* event) {
    // The rows follow the box's width, as controls anchored left and right do.
    if (watched == ScrollBoxParams && event->type() == QEvent::Resize && !paramEditor.empty()) {
        // The width follows the same 20-pixel rule as buildParameters, and the height stays.
        parameterBox->resize(ScrollBoxParams->width() - (paramEditor.size() >= 6 ? 20 : 0),
                             parameterBox->height());
        paramEditor.layoutParameters(ScrollBoxParams, labelLeft);
    }
    // The base result is returned, so the resize still reaches the scroll area.
    return QWidget::eventFilter(watched, event);
}

void TawrViewerForm::closeEvent(QCloseEvent* event) {
    // The query, database and session close before the window does.
    FormClose();
    QWidget::closeEvent(event);
}

void TawrViewerForm::FormClose() {
    STRING failures;
    // Every step is tried even after one fails. Only std::exception is caught, and the failures
    // are gathered into one warning.
    auto attempt = [&failures](const char* failure, const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception&) {
            failures += STRING(failure) + "\n";
        }
    };
    attempt("Close Query Failed", [this] { QueryMain.close(); });
    attempt("Close Database Failed", [this] { DatabaseMain.close(); });
    attempt("Close Session Failed", [this] { DatabaseMain.session().close(); });
    if (!failures.isEmpty()) showError(failures, ui::MessageIcon::Warning);
    rmdir(privateFolder.c_str());
    // Removed once: a later window of the same process has the same folder.
    privateFolder = STRING();
    // Without the report element, a later FormShow that is not given two words ends at the
    // bad-report message.
    reportElement = nullptr;
}

int awrViewerMain(const std::vector<STRING>& arguments) {
    if (arguments.empty()) {
        showError("There is no SQL-Report defined");
        return -1;
    }
    std::vector<STRING> words;
    for (const STRING& argument : arguments)
        if (!argument.isEmpty()) words.push_back(argument);
    // The database alone, as the menu entry starts the viewer: the report is chosen
    // among those beside the program, as the till's report menu lists them.
    if (words.size() == 1 && arguments.size() == 1) {
        ui::FileDialog choice(ui::FileDialog::Kind::open, "Open Report", "Reports (*.awr)", "awr");
        choice.folder = os::programFolder() + "/reports";
        if (!choice.execute()) return 0;
        words.push_back(choice.fileName);
    }
    ui::Application& application = ui::Application::instance();
    try {
        TawrViewerForm form;
        TStatusForm status(&form);
        // The status form is a child of the form, and it must be set before any export button can
        // be clicked.
        form.statusForm = &status;
        if (!form.FormShow(words)) return -1;
        // The form and the status form live until the event loop ends. The form's destructor then
        // detaches the grid and removes the private folder.
        return application.exec();
    } catch (...) {
        application.showException(std::current_exception());
        return -1;
    }
}

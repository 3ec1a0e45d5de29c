#pragma once
// Awrviewerfrm: the report viewer's only window. It reads a report file (an
// XML file with root sql_report) named on the command line, builds one input
// row per parameter, runs the report's statement on the alias of the command
// line and shows the rows as a grid and, when the report has chart series, as
// a chart that can be printed and saved.

#include "apps/awrViewer/Paramgui.h"

#include "platform/chart/chartview.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/ui/dbgrid.h"

#include "xml/reader/document.h"

#include "core/strings.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QPrinter;
class QPushButton;
class QScrollArea;
class QTabWidget;
class StatusThread;
class TStatusForm;

// The connection word of the command line: [user[/password]@]alias.
struct ConnectionWord {
    vesk::STRING user;
    vesk::STRING password;
    vesk::STRING alias;
};
ConnectionWord splitConnectionWord(const vesk::STRING& word);

// Rewrites a connection word in place without its password ("anna/pw@CLUB"
// becomes "anna@CLUB" and NUL bytes), so that other users of the machine read
// neither the password nor its length among the process's arguments.
void blankPassword(char* word);
// The program's arguments, after which the connection word (the first word
// that is not empty) is rewritten without its password.
std::vector<vesk::STRING> takeArguments(int argc, char** argv);

// "AWR_VIEWER" and the process id in the temporary folder.
vesk::STRING privateFolderPath();

// The grid's column widths after a first result: columns narrower than the
// grid width less 50 keep their width, the wide ones share the rest, each at
// least half of it.
void fitColumnWidths(std::vector<int>& widths, int gridWidth);
// The colour of a chart point in row `row`: the series' `color` attribute when
// it is a hexadecimal Windows colour value, else the palette by row.
QColor pointColour(const vesk::STRING& colourAttribute, int row);

class TawrViewerForm : public QWidget {
public:
    explicit TawrViewerForm(QWidget* owner = nullptr);
    ~TawrViewerForm() override;

    // Reads the report of the command line's words (connection, report path),
    // shows the window and builds it. False, after a message, when the words
    // or the report cannot be used: the program then ends.
    bool FormShow(const std::vector<vesk::STRING>& words);

    // The progress dialog of the exports; made by the entry point.
    TStatusForm* statusForm = nullptr;

    QScrollArea* ScrollBoxParams;
    QWidget* parameterBox;
    QWidget* Panel1;
    QPushButton* ButtonStart;
    QPushButton* ButtonCSVexport;
    QPushButton* ButtonXMLexport;
    QLabel* VersionLabel;
    QLabel* Label2;
    QTabWidget* PageControl;
    vesk::ui::DBGrid* DBGridMain;
    vesk::chart::ChartView* Chart;
    QMenu* ChartMenu;

    vesk::db::Database DatabaseMain;
    vesk::db::Query QueryMain;
    vesk::db::Query QueryParam;

    ParamEditor paramEditor;
    std::vector<vesk::xml::Element*> paramElements;
    vesk::xml::Element* chartElement = nullptr;
    vesk::xml::Element* reportElement = nullptr;
    vesk::STRING loginUser;
    vesk::STRING loginPassword;
    vesk::STRING reportTitle;
    vesk::STRING tableName;
    vesk::STRING recordName;
    // The report's "money" attribute: result columns, separated by ";", that
    // the grid shows with two decimals.
    vesk::STRING moneyColumns;
    std::vector<int> columnWidths;
    // Each chart series with the data element it was made from.
    std::vector<std::pair<vesk::chart::Series*, vesk::xml::Element*>> chartSeries;

    void ButtonStartClick();
    void ButtonCSVexportClick();
    void ButtonXMLexportClick();
    void PrintChart(QPrinter& printer);
    // Filter 1 writes a bitmap (PNG or BMP by the name, else BMP), any other an SVG file.
    void SaveChart(const QString& fileName, int filterIndex);
    void DBGridMainDblClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void DatabaseMainLogin(vesk::db::ParamList& login);
    void buildReportUi(vesk::xml::Element& report);
    void buildChart(vesk::xml::Element& chart);
    void buildSeries(vesk::xml::Element& data, const vesk::STRING& defaultType,
                     const vesk::STRING& defaultSubtype);
    void buildParameters(vesk::xml::Element& params);
    void bindParameters();
    // "Start" up to the query's opening: widths kept, query closed, points cleared, parameters bound.
    void closeForRun();
    // Whether the report names the result column as money (names compare without case).
    bool isMoneyColumn(const vesk::STRING& column) const;
    // The report's money columns show two decimals.
    void showMoneyInCents();
    void QueryMainAfterOpen();
    void fillChart();
    void PrintClick();
    void SaveClick();
    // The export file of that name: in the private folder, else in the temporary folder.
    vesk::STRING exportPath(const char* fileName) const;
    // Exports the open result, or that of a run of "Start" read by the worker
    // as it writes (makeWorker's readAhead); the grid then shows that run.
    void exportResult(const std::function<StatusThread*(bool readAhead)>& makeWorker);
    // Runs the export on the current parameter values behind the modal progress dialog.
    void runExport(StatusThread* worker);

    std::unique_ptr<vesk::xml::Document> document;
    vesk::STRING privateFolder;
    // Where the rows' controls begin: 8 pixels per character of the longest label.
    int labelLeft = 128;
};

// The program: arguments are the command line's words after the program name.
// Returns the exit code; -1 after a message when the words or the report are unusable.
int awrViewerMain(const std::vector<vesk::STRING>& arguments);

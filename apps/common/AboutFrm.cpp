/*
 * Builds the about box. Each label's text and position are set up in code, and the form's own
 * picture is drawn from an embedded SVG. ProgramVersionInfo reads the version record of a program
 * file once, when the dialog is constructed; FormCreate then copies its texts into the labels. The
 * product label and the icon come from ui::Application, not from the file's record.
 */
#include "apps/common/AboutFrm.h"

#include "core/numbers.h"
#include "platform/os/system.h"
#include "platform/os/versionrecord.h"
#include "platform/ui/application.h"
#include "platform/ui/qtext.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>

using namespace vesk;

namespace {

// The form's own picture: a tap with a glass under it.
constexpr char image1Svg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 33 33">
<rect x="4" y="3" width="18" height="5" rx="2" fill="#6b4f2a"/>
<rect x="17" y="8" width="4" height="6" fill="#8a8a8a"/>
<path d="M11 15 h16 l-2 16 h-12 z" fill="#f2b632" stroke="#7a5a10"/>
<path d="M11 15 h16 l-0.5 4 h-15 z" fill="#ffffff"/>
</svg>)";

// The SVG's viewBox is 33 by 33, so it fills the transparent 33 by 33 pixmap one unit per pixel.
QPixmap image1Picture() {
    QPixmap picture(33, 33);
    picture.fill(Qt::transparent);
    QSvgRenderer renderer{QByteArray(image1Svg)};
    QPainter painter(&picture);
    renderer.render(&painter);
    return picture;
}

STRING versionText(const os::VersionRecord& record) {
    return decimal(record.major) + "." + decimal(record.minor) + "." + decimal(record.release) + "." +
           decimal(record.build);
}

QLabel* label(QWidget* parent, const char* name, int left, int top, int width, int height, bool wrap) {
    auto* result = new QLabel(parent);
    result->setObjectName(name);
    result->setGeometry(left, top, width, height);
    result->setWordWrap(wrap);
    result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return result;
}

} // namespace

ProgramVersionInfo::ProgramVersionInfo(const STRING& programFile) {
    const std::optional<os::VersionRecord> record = os::readVersionRecord(programFile);
    // Without a record every field keeps its default, empty text and 0.
    if (!record) return;
    major = record->major;
    minor = record->minor;
    release = record->release;
    build = record->build;
    versionText = ::versionText(*record);
    legalCopyright = record->legalCopyright;
    fileDescription = record->fileDescription;
    companyName = record->companyName;
    productName = record->productName;
}

// The initializer list runs in the class's declaration order, so Panel1 must stay declared before
// the labels that are created on it. versionInfo comes last, and an empty programFile means the
// running program.
TAboutProgramForm::TAboutProgramForm(QWidget* owner, const STRING& programFile)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), Panel1(new QFrame(this)),
      ProgramIcon(label(Panel1, "ProgramIcon", 8, 8, 33, 33, false)),
      ProductName(label(Panel1, "ProductName", 88, 16, 185, 16, false)),
      Version(label(Panel1, "Version", 88, 40, 185, 16, false)),
      Copyright(label(Panel1, "Copyright", 8, 80, 265, 20, true)),
      Comments(label(Panel1, "Comments", 8, 104, 265, 50, true)),
      Image1(label(Panel1, "Image1", 240, 8, 33, 33, false)), OKButton(new QPushButton("OK", this)),
      versionInfo(programFile.isEmpty() ? os::programFile() : programFile) {
    setObjectName("AboutProgramForm");
    setFixedSize(298, 213);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(8, 8, 281, 161);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The application icon is fitted to the 33-pixel label.
    ProgramIcon->setScaledContents(true);
    Image1->setPixmap(image1Picture());
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry(111, 178, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    // Runs only after versionInfo has been read, because FormCreate takes its texts from it.
    FormCreate();
}

void TAboutProgramForm::FormCreate() {
    const ui::Application& application = ui::Application::instance();
    // With no version record both names are empty, and the title is just " by ".
    setWindowTitle(ui::toQString(versionInfo.productName + " by " + versionInfo.companyName));
    ProductName->setText(ui::toQString(application.title()));
    ProgramIcon->setPixmap(application.icon().pixmap(33, 33));
    Version->setText(ui::toQString(versionInfo.versionText));
    Copyright->setText(ui::toQString(versionInfo.legalCopyright));
    Comments->setText(ui::toQString(versionInfo.fileDescription));
}

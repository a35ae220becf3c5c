// Compile and Run: q3map2 on the exported map with its log in a window, and the engine on the result.
#include "app/CompileWindow.h"

#include "app/DialogUtil.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "common/Settings.h"
#include "document/Document.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <cstdlib>
#include <unistd.h>

namespace moraine {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QStringList Arguments(const std::vector<std::string>& args) {
    QStringList out;
    for (const std::string& a : args)
        out << Q(a);
    return out;
}

const char* kMapFilter = "Radiant map files (*.map)";
const char* kBspFilter = "Compiled maps (*.bsp)";

// A long compile must not fill memory through its log: the oldest lines go first.
constexpr int kMaxLogLines = 50000;

} // namespace

// Builds the window idle; start() launches the first stage. One QProcess serves all the stages in
// turn, so its signals are connected just once, here.
CompileWindow::CompileWindow(const QString& program, const CompileSetup& setup, QWidget* parent)
    : QDialog(parent), m_program(program), m_setup(setup) {
    setWindowTitle("Compile - " + Q(setup.map.filename().string()));
    setAccessibleName("Compile");
    setModal(false);

    m_log = Named(new QPlainTextEdit(this), "Compiler log");
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(kMaxLogLines);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_result = Named(new QLabel(this), "Result");
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_full = Named(new QCheckBox("Full compile (vis and light)", this), "Full compile (vis and light)");
    m_full->setChecked(true);
    m_compile = Named(new QPushButton("Compile", this), "Compile");
    m_stop = Named(new QPushButton("Stop", this), "Stop");
    m_close = Named(new QPushButton("Close", this), "Close");
    for (QPushButton* b : {m_compile, m_stop, m_close})
        b->setAutoDefault(false);
    m_stop->setEnabled(false);
    connect(m_compile, &QPushButton::clicked, this, &CompileWindow::start);
    connect(m_stop, &QPushButton::clicked, this, &CompileWindow::stop);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    m_process = new QProcess(this);
    // Standard error joins standard output, so readOutput has one channel to read when there is no
    // terminal.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A compiler that reads its input gets end of file at once and cannot wait for an answer.
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::readyReadStandardOutput, this, &CompileWindow::readOutput);
    connect(m_process, &QProcess::finished, this, &CompileWindow::stepFinished);
    connect(m_process, &QProcess::errorOccurred, this, &CompileWindow::processError);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_full);
    buttons->addStretch(1);
    buttons->addWidget(m_compile);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_log, 1);
    layout->addWidget(m_result);
    layout->addLayout(buttons);
    resize(760, 520);
}

CompileWindow::~CompileWindow() {
    // Nothing may arrive for a window that is going away; the compiler is not left running either.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Up to three seconds are allowed for the killed process to end before its QProcess is
        // destroyed.
        m_process->waitForFinished(3000);
    }
    closeTerminal();
}

bool CompileWindow::running() const {
    return m_process->state() != QProcess::NotRunning;
}

QString CompileWindow::resultText() const {
    return m_result->text();
}

// Resets what the last compile left, so the same window can compile again. CompileSteps must give
// at least one stage, because startStep indexes the list without a test.
void CompileWindow::start() {
    if (running()) return;
    m_steps = CompileSteps(m_setup, m_full->isChecked());
    m_step = 0;
    // Taken once per compile, before the first stage; stepFinished holds the .bsp against it only
    // after the last one.
    m_started = fs::file_time_type::clock::now();
    m_parse = CompileLog();
    m_stopping = false;
    m_log->clear();
    m_result->setText("Compiling ...");
    m_compile->setEnabled(false);
    m_full->setEnabled(false);
    m_stop->setEnabled(true);
    startStep();
}

void CompileWindow::startStep() {
    const CompileStep& step = m_steps[m_step];
    const QStringList args = Arguments(step.args);
    append("--- " + Q(step.name) + ": " + m_program + " " + args.join(' ') + "\n");
    // A new decoder, so an incomplete character at the end of the previous stage cannot spoil the
    // first text of this one.
    m_decoder = QStringDecoder(QStringDecoder::System);
    m_process->setProgram(m_program);
    m_process->setArguments(args);
    closeTerminal();
    auto terminal = std::make_unique<PseudoTerminal>();
    // Open() returns the reason for a failure, so an empty string means success. Non-blocking
    // reads matter because readOutput loops until nothing is left, and a blocking read would
    // freeze the window.
    if (terminal->Open().empty() && terminal->SetNonBlocking()) {
        // Runs in the child between fork and exec: only async-signal-safe calls.
        m_process->setChildProcessModifier([fd = terminal->slave()] {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        });
        m_terminal = std::move(terminal);
    } else {
        // The process object is reused: the previous stage's modifier would duplicate a descriptor
        // that is already closed.
        m_process->setChildProcessModifier({});
    }
    // The child inherits the terminal's descriptor at the fork, so our copy may be closed only
    // after this call.
    m_process->start();
    // Tested again after start(), because processError drops the terminal if the start fails at
    // once.
    if (!m_terminal) return;
    // Our copy of the child's end is closed, so the output ends when the child's last copy closes.
    m_terminal->CloseSlave();
    m_terminalReady = new QSocketNotifier(m_terminal->master(), QSocketNotifier::Read, this);
    connect(m_terminalReady, &QSocketNotifier::activated, this, &CompileWindow::readOutput);
}

void CompileWindow::closeTerminal() {
    // The notifier watches the terminal's descriptor and has to go before that descriptor is
    // closed. With no terminal open both steps do nothing.
    delete m_terminalReady;
    m_terminalReady = nullptr;
    m_terminal.reset();
}

void CompileWindow::stop() {
    if (!running()) return;
    // Set before the kill: the killed process ends as a crash, and stepFinished tells a stop from
    // a real crash by this flag.
    m_stopping = true;
    m_process->kill();
}

void CompileWindow::append(const QString& text) {
    QScrollBar* bar = m_log->verticalScrollBar();
    // Measured before the insertion, which can raise the maximum.
    const bool atEnd = bar->value() == bar->maximum();
    // A cursor of its own leaves the user's selection alone, and insertText adds no line break, so
    // a line that arrives in two pieces stays one line.
    QTextCursor cursor(m_log->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    // Follow the log unless the user scrolled back to read.
    if (atEnd) bar->setValue(bar->maximum());
}

void CompileWindow::readOutput() {
    feed(m_process->readAllStandardOutput());
    if (!m_terminal) return;
    char buffer[16384];
    long n = 0;
    // A negative result ends the loop but leaves the notifier on, so later output is still read;
    // only 0 means the end.
    while ((n = m_terminal->Read(buffer, sizeof buffer)) > 0)
        feed(QByteArray(buffer, static_cast<qsizetype>(n)));
    // The child's end is closed: nothing more will come, and a notifier left on would fire forever.
    if (n == 0 && m_terminalReady) m_terminalReady->setEnabled(false);
}

void CompileWindow::feed(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    // The parser takes the raw bytes and the log the decoded text; a character cut off at the end
    // of a read waits in the decoder for the next one.
    m_parse.Feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    append(m_decoder.decode(bytes));
}

void CompileWindow::stepFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    // The process can end before the notifier has delivered its last output, so the rest is read
    // before the terminal is closed and the parser finished.
    readOutput();
    closeTerminal();
    m_parse.Finish();
    const CompileStep& step = m_steps[m_step];
    // The order of the tests matters: a stop is also a crash exit, and the exit code means
    // something only after a normal exit.
    if (m_stopping) return finish(false, "Stopped.");
    if (exitStatus != QProcess::NormalExit) return finish(false, "The " + Q(step.name) + " stage crashed.");
    if (exitCode != 0)
        return finish(
            false, QString("The %1 stage failed (q3map2 exit status %2).").arg(Q(step.name)).arg(exitCode));
    // A leaked map compiles "successfully" into one nobody can play: the later stages are not worth it.
    if (m_parse.HasFailure()) return finish(false, "The " + Q(step.name) + " stage found a problem.");
    // With three stages, m_step goes 0, 1, 2 and the third end makes it 3, which leads on to the
    // check of the .bsp.
    if (++m_step < m_steps.size()) return startStep();
    const fs::path bsp = CompiledMapPath(m_setup.map);
    if (const std::string why = CheckCompiledMap(bsp, m_started); !why.empty()) return finish(false, Q(why));
    finish(true, "Compiled " + Q(bsp.string()) + ".");
}

void CompileWindow::processError(QProcess::ProcessError error) {
    // Other errors (a crash) end in finished() as well; a program that never started does not.
    if (error != QProcess::FailedToStart) return;
    closeTerminal();
    finish(false, "q3map2 could not be started (" + m_program + "): " + m_process->errorString() +
                      ". Check its path in Edit / Preferences.");
}

// A stop, a failed stage, a failed start and a success all end here. The controls are given back,
// so the compile can be started again from the same window.
void CompileWindow::finish(bool ok, const QString& why) {
    QString text = why;
    for (const std::string& message : m_parse.Messages())
        text += "\n\n" + Q(message);
    // The other warnings are listed too: a compile that printed them did not go by unremarked.
    const auto& warnings = m_parse.otherWarnings();
    const size_t count = m_parse.otherWarningCount();
    if (count > 0) {
        text +=
            QString("\n\nq3map2 printed %1 other %2:").arg(count).arg(count == 1 ? "warning" : "warnings");
        // With 27 warnings the first 20 are listed, followed by "(7 more in the log)".
        constexpr size_t kListed = 20;
        for (size_t i = 0; i < warnings.size() && i < kListed; ++i)
            text += "\n" + Q(warnings[i]);
        if (count > kListed) text += QString("\n(%1 more in the log)").arg(count - kListed);
    }
    m_result->setText(text);
    append("--- " + why + "\n");
    m_compile->setEnabled(true);
    m_full->setEnabled(true);
    m_stop->setEnabled(false);
    emit compileFinished(ok);
}

void CompileWindow::closeEvent(QCloseEvent* event) {
    if (running()) {
        stop();
        // The wait lets finished() arrive, so stepFinished reports "Stopped." and
        // compileFinished(false) goes out before the window closes. After three seconds it closes
        // in any case.
        m_process->waitForFinished(3000);
    }
    event->accept();
}

// --- The main window's commands ------------------------------------------------------------------------

namespace {

fs::path WorkFolderFor(const fs::path& map, const CSettings& settings) {
    // An empty result means the map's path gave no work folder; the game folder from the settings
    // is used then.
    fs::path work = WorkFolderOfMap(fs::absolute(map));
    return work.empty() ? fs::path(settings.GameBasePath) : work;
}

fs::path FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    return FindProgram(program, path ? path : "");
}

} // namespace

void MainWindow::compileMap() {
    // A compile already running is shown rather than started twice.
    for (CompileWindow* open : findChildren<CompileWindow*>()) {
        // Windows of finished compiles stay as they are, and a new one opens beside them.
        if (!open->running()) continue;
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    const CSettings& settings = m_document.settings();
    // The remembered map is used without asking while its file still exists. A cancelled dialog
    // leaves the name empty, which ends the command.
    QString map = m_lastMapPath;
    if (map.isEmpty() || !QFileInfo::exists(map))
        map = m_prompts.OpenFile(this, "Compile - Map",
                                 Q((fs::path(settings.GameBasePath) / "maps").string()), kMapFilter);
    if (map.isEmpty()) return;
    const std::string wanted = settings.Q3Map2Path.empty() ? "q3map2" : settings.Q3Map2Path;
    const fs::path program = FindOnPath(wanted);
    if (program.empty()) {
        m_prompts.Message(this,
                          settings.Q3Map2Path.empty()
                              ? "q3map2 was not found on the PATH. Set its path in Edit / Preferences "
                                "(q3map2 :)."
                              : "q3map2 was not found at " + Q(settings.Q3Map2Path) +
                                    ". Check its path in Edit / Preferences (q3map2 :).",
                          Prompts::Icon::Warning);
        return;
    }
    const fs::path mapPath = map.toStdString();
    CompileSetup setup;
    if (Result r = PrepareCompile(mapPath, WorkFolderFor(mapPath, settings), settings.BaseGameFolder, setup);
        !r) {
        m_prompts.Message(this, Q(r.message), Prompts::Icon::Error);
        return;
    }
    // Remembered only once PrepareCompile has accepted it; runMap derives its .bsp from this path.
    m_lastMapPath = map;
    auto* window = new CompileWindow(Q(program.string()), setup, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->start();
}

void MainWindow::runMap() {
    const CSettings& settings = m_document.settings();
    if (settings.EnginePath.empty()) {
        m_prompts.Message(this, "No game engine is set. Choose it in Edit / Preferences (Engine :).",
                          Prompts::Icon::Warning);
        return;
    }
    const fs::path program = FindOnPath(settings.EnginePath);
    if (program.empty()) {
        m_prompts.Message(this,
                          "The game engine was not found at " + Q(settings.EnginePath) +
                              ". Check its path in Edit / Preferences (Engine :).",
                          Prompts::Icon::Warning);
        return;
    }
    QString bsp;
    if (!m_lastMapPath.isEmpty()) bsp = Q(CompiledMapPath(m_lastMapPath.toStdString()).string());
    if (bsp.isEmpty() || !QFileInfo::exists(bsp))
        bsp = m_prompts.OpenFile(this, "Run - Map", Q((fs::path(settings.GameBasePath) / "maps").string()),
                                 kBspFilter);
    if (bsp.isEmpty()) return;
    const fs::path bspPath = bsp.toStdString();
    if (const std::string why = CheckEngineMapName(bspPath.stem().string()); !why.empty()) {
        m_prompts.Message(this, Q(why), Prompts::Icon::Error);
        return;
    }
    CompileSetup setup;
    // Nothing is compiled here: PrepareCompile fills the setup from which EngineArguments builds
    // the command line.
    if (Result r = PrepareCompile(bspPath, WorkFolderFor(bspPath, settings), settings.BaseGameFolder, setup);
        !r) {
        m_prompts.Message(this, Q(r.message), Prompts::Icon::Error);
        return;
    }
    // The engine runs on its own: closing the editor does not end the game. It starts in its own
    // folder, so a path found relative to ours is made absolute first.
    std::error_code ec;
    // The overload with ec does not throw on a failure; the path is then used as it was found.
    const fs::path absolute = fs::absolute(program, ec);
    const QString engine = Q((ec ? program : absolute).string());
    if (!QProcess::startDetached(engine, Arguments(EngineArguments(setup)), QFileInfo(engine).absolutePath()))
        m_prompts.Message(this, "The game engine " + engine + " could not be started.", Prompts::Icon::Error);
}

} // namespace moraine

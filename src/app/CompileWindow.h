// The Compile window: q3map2's stages run one after another in a child process while the log streams
// into the window, and the failures q3map2 is known for are put in plain words when it ends. The
// window is not modal: the editor stays usable while a map compiles.
#pragma once

#include "common/Terminal.h"
#include "mapio/MapCompile.h"

#include <QDialog>
#include <QProcess>
#include <QStringDecoder>
#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;

namespace moraine {

class CompileWindow : public QDialog {
    Q_OBJECT
public:
    CompileWindow(const QString& program, const CompileSetup& setup, QWidget* parent = nullptr);
    ~CompileWindow() override;

    // Starts the stages (BSP, and VIS and LIGHT when "Full compile" is checked); nothing while running.
    void start();
    // Stops the running stage; the compile ends as failed.
    void stop();
    bool running() const;

    QPlainTextEdit* logView() const { return m_log; }
    // "Compiling ...", then the outcome and the plain messages of the failures found.
    QString resultText() const;

signals:
    // When the last stage ended or the compile stopped: ok when every stage succeeded and the log shows
    // no failure.
    void compileFinished(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void startStep();
    void readOutput();
    void feed(const QByteArray& bytes);
    void closeTerminal();
    void stepFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError error);
    void finish(bool ok, const QString& why);
    void append(const QString& text);

    QString m_program;
    CompileSetup m_setup;
    std::vector<CompileStep> m_steps;
    size_t m_step = 0;
    CompileLog m_parse;
    // Keeps a character split between two reads of the output whole.
    QStringDecoder m_decoder{QStringDecoder::System};
    bool m_stopping = false;
    QProcess* m_process = nullptr;
    // q3map2 writes to a pseudo-terminal so that it prints line by line (into a pipe it would hold its
    // log back in large blocks); without one its output comes through the process's own channel.
    std::unique_ptr<PseudoTerminal> m_terminal;
    QSocketNotifier* m_terminalReady = nullptr;
    // The stage's start: a .bsp older than this is no result of the compile.
    std::filesystem::file_time_type m_started;
    QPlainTextEdit* m_log = nullptr;
    QLabel* m_result = nullptr;
    QCheckBox* m_full = nullptr;
    QPushButton* m_compile = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace moraine

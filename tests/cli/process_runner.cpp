#include "process_runner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "tests/support/built_programs.h"

namespace kaldra::testing {

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input,
                         const std::map<std::string, std::string>& environment) {
    QProcess process;
    QStringList arguments;
    for (const std::string& arg : args) arguments << QString::fromStdString(arg);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(program), arguments);
    ProcessResult result;
    if (!process.waitForStarted(10000)) return result;
    process.write(input.data(), static_cast<qint64>(input.size()));
    process.closeWriteChannel();
    process.waitForFinished(120000);
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

ProcessResult runCli(const std::vector<std::string>& args, const std::string& input,
                     const std::map<std::string, std::string>& environment) {
    return runProcess(KALDRA_CLI, args, input, environment);
}

}  // namespace kaldra::testing

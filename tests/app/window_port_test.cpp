#include <QFile>
#include <QTextStream>

#include "window_fixture.h"

namespace kaldra::testing {
namespace {

class InterfaceGroup : public WindowFixture {
protected:
    void writeSettings(const QString& contents) {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents.toUtf8());
    }
    QString settingsContents() {
        QFile file(settingsFile());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }
};

TEST_F(InterfaceGroup, RememberedPortIsFoundAtOnceAndNotWrittenAgain) {
    const QString settings = "; kept as written\n[ComPort]\nName=sim:/dev/ttySIM0\n";
    writeSettings(settings);
    portList = {};  // a search through the list would find nothing
    openPort();
    EXPECT_EQ(f().Label2->text().toStdString(), SIM_ENTRY);
    EXPECT_TRUE(f().Label2->isVisible());
    EXPECT_EQ(f().BitBtn9->text(), "Close Port");
    EXPECT_TRUE(f().GroupBox3->isVisible());
    EXPECT_EQ(f().BitBtn10->text(), "Connect");
    EXPECT_EQ(settingsContents(), settings);
    EXPECT_EQ(dialogs.shown.front().caption, "Linking with Interface");
}

TEST_F(InterfaceGroup, PortFoundInTheListIsRemembered) {
    portList = {"sim:/dev/ttyNONE1", "sim:/dev/ttyQUIET", SIM_ENTRY};
    port.attach("/dev/ttyQUIET", {});
    openPort();
    EXPECT_EQ(f().ComboBox1->count(), 3);
    QSettings settings(settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("ComPort/Name").toString().toStdString(), SIM_ENTRY);
}

TEST_F(InterfaceGroup, CancelAtTheFirstBoxEndsTheProgram) {
    dialogs.answers = {Answer::Cancel};
    window->OpenPort1Click();
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(state.portOpen);
    EXPECT_TRUE(port.events().empty());
}

TEST_F(InterfaceGroup, NoResponseRetryLeavesThePortClosedShowingTheLastEntry) {
    portList = {"sim:/dev/ttyQUIET"};
    port.attach("/dev/ttyQUIET", {});
    dialogs.answers = {Answer::Ok, Answer::Retry};
    window->OpenPort1Click();
    EXPECT_FALSE(state.portOpen);
    EXPECT_FALSE(terminated);
    EXPECT_EQ(dialogs.shown.back().caption, "Communication problem");
    EXPECT_EQ(f().Label2->text(), "sim:/dev/ttyQUIET");
    EXPECT_TRUE(f().Label2->isVisible());
    EXPECT_EQ(f().BitBtn9->text(), "Open Port");
    EXPECT_FALSE(link.isOpen());
}

TEST_F(InterfaceGroup, SettingsThatCannotBeWrittenAreReportedWithThePortOpen) {
    makeWindow("/dev/null/kaldra/Kaldra-config.ini");
    dialogs.answers = {Answer::Ok};
    window->guarded([this] { window->OpenPort1Click(); });
    EXPECT_TRUE(state.portOpen);
    EXPECT_EQ(f().BitBtn9->text(), "Close Port");
    EXPECT_EQ(dialogs.lastText(), "Unable to write to /dev/null/kaldra/Kaldra-config.ini");
}

TEST_F(InterfaceGroup, ClosePortIsIgnoredWhileWriting) {
    openPort();
    state.writing = true;
    window->OpenPort1Click();
    EXPECT_TRUE(state.portOpen);
    state.writing = false;
    window->OpenPort1Click();
    EXPECT_FALSE(state.portOpen);
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(f().Label2->isVisible());
    EXPECT_FALSE(f().GroupBox3->isVisible());
    EXPECT_EQ(f().BitBtn9->text(), "Open Port");
}

}  // namespace
}  // namespace kaldra::testing

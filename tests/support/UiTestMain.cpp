// main() for widget tests: a QApplication on the offscreen platform with the
// pinned substitute fonts, so that pixels do not depend on what is installed.
#include "Lifetime.h"
#include "Theme.h"
#include "UiHelpers.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// A test's timers end with it (see TestTimers).
class TDropTestTimers : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        Vorla::Test::TestTimers() = std::make_unique<QObject>();
        Vorla::ForgetQuit();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Vorla::InstallFontSubstitutes();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TDropTestTimers);
    return RUN_ALL_TESTS();
}

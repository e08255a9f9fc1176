#pragma once

// The application: start-up in its order, and the About box.

#include "app/start_settings.h"
#include "platform/framework/win_app.h"

class CTavloView;

class CTavloApp : public framework::CWinApp {
public:
    static constexpr int kRecentFileCount = 4;

    explicit CTavloApp(framework::CCommandLineInfo commandLine, StartSettings settings = {});

    bool InitInstance() override;
    // The window and its ports closed, the ports' records freed.
    int ExitInstance() override;
    void OnAppAbout();
    void OnIdle() override;

    CTavloView* GetView() const;

private:
    StartSettings settings_;
};

#include "door/Limits.h"

#include <algorithm>
#include <cstdio>

#include "console/Console.h"

namespace {

struct Limit {
    int64_t Length;    // ms, < 0 for none
    int64_t EndsAt;    // on the device's clock
    bool Warned;       // its warning has been shown
};

Limit Idle, TimeLimit;
Limit* Showing;        // the limit whose warning stands on the last row, counting down
constexpr Attribute NoticeColours = MakeAttribute(15, 4, false);

// One minute before the end; half-way for limits up to two minutes.
int64_t WarningAt(const Limit& limit) {
    int64_t before = limit.Length <= 120000 ? limit.Length / 2 : 60000;
    return limit.EndsAt - before;
}

int SecondsLeft(int64_t msLeft) { return static_cast<int>((msLeft + 999) / 1000); }

// The format takes the seconds left and the "s" of their plural.
void Show(const char* format, int64_t msLeft) {
    uint8_t text[ScreenColumns + 1];
    int seconds = SecondsLeft(msLeft);
    int length = std::snprintf(reinterpret_cast<char*>(text), sizeof text, format, seconds, seconds == 1 ? "" : "s");
    ShowNotice({text, static_cast<uint8_t>(std::clamp(length, 0, ScreenColumns))}, NoticeColours);
}

// The warning of a limit with the seconds left until its end.
void ShowWarning(const Limit& limit, int64_t now) {
    if (&limit == &Idle)
        Show(" No key for a while: Tarifex ends in %d second%s unless a key is pressed.", limit.EndsAt - now);
    else
        Show(" Your time is nearly up: Tarifex ends in %d second%s.", limit.EndsAt - now);
}

void Reached(int64_t now);
void Typed(int64_t now);

// The next moment to look again: the earliest warning or end still ahead,
// or the next second of the warning shown, when its count goes down.
void Arm(int64_t now) {
    int64_t next = -1;
    for (const Limit* limit : {&Idle, &TimeLimit}) {
        if (limit->Length < 0) continue;
        int64_t at = limit->Warned ? limit->EndsAt : WarningAt(*limit);
        if (next < 0 || at < next) next = at;
    }
    if (Showing != nullptr) {
        int64_t tick = Showing->EndsAt - (SecondsLeft(Showing->EndsAt - now) - 1) * 1000;
        if (tick < next) next = tick;
    }
    SetWaitWatch(next, next >= 0 ? Reached : nullptr, Typed);
}

void Reached(int64_t now) {
    if (TimeLimit.Length >= 0 && now >= TimeLimit.EndsAt) {
        Show(" Your time is up: Tarifex ends now.", 0);
        EndProgram(TimeUpExitStatus);
    }
    if (Idle.Length >= 0 && now >= Idle.EndsAt) {
        Show(" No key for too long: Tarifex ends now.", 0);
        EndProgram(IdleExitStatus);
    }
    // Of two warnings due the one of the nearer end is shown.
    Limit* due = nullptr;
    for (Limit* limit : {&TimeLimit, &Idle})
        if (limit->Length >= 0 && !limit->Warned && now >= WarningAt(*limit) &&
            (due == nullptr || limit->EndsAt < due->EndsAt))
            due = limit;
    if (due != nullptr) {
        for (Limit* limit : {&TimeLimit, &Idle})
            if (limit->Length >= 0 && now >= WarningAt(*limit)) limit->Warned = true;
        Showing = due;
    }
    if (Showing != nullptr) ShowWarning(*Showing, now);
    Arm(now);
}

void Typed(int64_t now) {
    if (Idle.Length >= 0) {
        Idle.EndsAt = now + Idle.Length;
        Idle.Warned = false;
    }
    if (Showing != nullptr) {
        Showing = nullptr;
        HideNotice();
    }
    Arm(now);
}

}  // namespace

void StartDoorLimits(int64_t now, int64_t idleSeconds, int64_t limitSeconds) {
    Idle = {idleSeconds > 0 ? idleSeconds * 1000 : -1, now + idleSeconds * 1000, false};
    TimeLimit = {limitSeconds >= 0 ? limitSeconds * 1000 : -1, now + limitSeconds * 1000, false};
    Showing = nullptr;
    Arm(now);
}

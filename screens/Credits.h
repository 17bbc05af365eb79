// The three credits pages.
#pragma once

void ShowCredits();

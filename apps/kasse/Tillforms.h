#pragma once
// TillForms: the till's windows as their owner hands them out. A window that
// needs another gets this by reference when it is made; each entry is null
// until its window is made and again once it is gone (a window made later
// than the one that asks, or one that a test leaves out).

#include <functional>

class QWidget;
class TAboutProgramForm;
class TArtikelForm;
class TBuchungenForm;
class TCheckMoneyForm;
class TCompleteForm;
class TConfigForm;
class TKasseForm;
class TLieferungForm;
class TMitarbeiterForm;
class TPartyForm;
class TStatusForm;
class TVerkaufForm;

struct TillForms {
    TKasseForm* main = nullptr;
    TConfigForm* settings = nullptr;
    TPartyForm* party = nullptr;
    TCompleteForm* completion = nullptr;
    TCheckMoneyForm* cashAudit = nullptr;
    TArtikelForm* articles = nullptr;
    TMitarbeiterForm* accounts = nullptr;
    TLieferungForm* deliveries = nullptr;
    TBuchungenForm* bookings = nullptr;
    TVerkaufForm* sales = nullptr;
    TAboutProgramForm* about = nullptr;
    TStatusForm* status = nullptr;
    // Brings a window to the front of the main window's area; empty without a main window.
    std::function<void(QWidget*)> bringToFront;
};

// Centring of a dialog over its owner. The halves truncate toward zero, and a dialog that ends
// up partly off screen stays there.
#include "dialogs.h"

void CenterDialog(HWND owner, HWND dialog) {
    RECT ownerRect;
    RECT dialogRect;

    GetWindowRect(owner, &ownerRect);
    GetWindowRect(dialog, &dialogRect);
    int x = (ownerRect.left + ownerRect.right) / 2 - (dialogRect.right - dialogRect.left) / 2;
    int y = (ownerRect.top + ownerRect.bottom) / 2 - (dialogRect.bottom - dialogRect.top) / 2;
    SetWindowPos(dialog, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// CmainDlg: the local video preview that video calls open.
#include "main/CmainDlg.h"

#include "engine/VideoDevice.h"
#include "windows/Preview.h"

void CmainDlg::ShowVideoPreview()
{
    auto* preview = qobject_cast<Preview*>(previewWin.data());
    if (!preview) {
        preview = new Preview(this);
        previewWin = preview;
    }
    preview->Start(FindVideoDevice(QString()));
}

import QtQuick
import Velor

// The shared destructive entry of row menus: "删除" with the trash symbol, after a divider when
// `divider` is set. Its `triggered` signal runs the deletion.
VelorMenuItem {
    text: L10n.format("删除")
    systemImage: "trash"
    destructive: true
}

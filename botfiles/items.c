// The sample game's item kinds: what its level items are, for the bots' goals. Each entry
// names the class map entities use, then the kind's fields: its name, model and model index
// (as the game numbers its models), type and index, respawn time in seconds and the box.

iteminfo "item_sample_vial" {
	name "Vial" model "models/sample/vial.md3" modelindex 20 type 1 index 1 respawntime 20
	mins {-12, -12, -12} maxs {12, 12, 12}
}
iteminfo "item_sample_plate" {
	name "Plate" model "models/sample/plate.md3" modelindex 21 type 2 index 2 respawntime 25
	mins {-12, -12, -12} maxs {12, 12, 12}
}
iteminfo "weapon_sample_bolter" {
	name "Bolter" model "models/sample/bolter.md3" modelindex 22 type 3 index 3 respawntime 5
	mins {-16, -16, -12} maxs {16, 16, 12}
}
iteminfo "weapon_sample_arc" {
	name "Arc" model "models/sample/arc.md3" modelindex 23 type 3 index 4 respawntime 5
	mins {-16, -16, -12} maxs {16, 16, 12}
}
iteminfo "ammo_sample_bolts" {
	name "Bolts" model "models/sample/bolts.md3" modelindex 24 type 4 index 5 respawntime 20
	mins {-12, -12, -12} maxs {12, 12, 12}
}
iteminfo "ammo_sample_cells" {
	name "Cells" model "models/sample/cells.md3" modelindex 25 type 4 index 6 respawntime 20
	mins {-12, -12, -12} maxs {12, 12, 12}
}
// A point the bots roam to; no model, never taken.
iteminfo "item_botroam" {
	name "Roam" model "" modelindex 0 type 0 index 0 respawntime 0
	mins {-8, -8, -8} maxs {8, 8, 8}
}

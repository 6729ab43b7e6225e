// The document store: a file's content with its undo history, atomic saving
// with rotating backups, disk watching and three-way merging.
#pragma once

// clients.h - the client choice: the field input for a client number that
// also offers F2, the list "Mandantenauswahl" of the clients found on disk.
// Every client has a subdirectory of EnvelopeDir named by its number, with
// its parameter file 0PARA; record 50 of it holds the client's name.
#pragma once

#include <vector>

#include "rtlib/rtlib.h"

// The field input for the code and value the caller put into ScreenCode.
// ExitKey and FieldText are those of the input that ended it: 3 when the
// field was left backwards, otherwise FieldText is the new value.  F2 is
// offered (KeyFlags position 2) only while it runs.
void ChooseClient();

// True when every character is a digit; the empty text too.
Int16 IsAllDigits(const Text& text);

// Fills ClientList with the menu entries "(007) " + name of the clients on
// disk, in the order of their numbers, and gives their count.  preselected
// is the entry (from 1) of CurrentClient, 0 when it is not among them.
Int16 BuildClientList(std::vector<Text>& ClientList, Int16& preselected);

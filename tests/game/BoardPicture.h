// BoardPicture: builds a board from a picture of its rows, for readable test boards.
//
// Each row is five cells of two characters: a colour letter (p purple, r red, b blue, g green,
// y yellow) and the printed number 1..4, or ".." for an empty cell. Rows are listed top first;
// fewer than ten rows fill the bottom of the board.
#pragma once

#include <cassert>
#include <cstring>
#include <string>
#include <vector>

#include "game/Board.h"

inline Ball BallFromText(const char* text) {
    static const char kColours[] = "prbgy";
    if (text[0] == '.') return kNoBall;
    const char* colour = std::strchr(kColours, text[0]);
    assert(colour && text[1] >= '1' && text[1] <= '4' && "bad ball in board picture");
    return Ball{static_cast<int32_t>(colour - kColours), text[1] - '1'};
}

inline void SetBoard(Board& board, const std::vector<const char*>& rows) {
    board.ClearCells();
    board.ClearMarks();
    board.ResetFallTargets();
    int32_t row = BoardGeometry::kRows - static_cast<int32_t>(rows.size());
    for (const char* line : rows) {
        std::string cells;
        for (const char* p = line; *p; ++p)
            if (*p != ' ') cells += *p;
        assert(cells.size() == 10 && "a board picture row holds five cells");
        for (int32_t c = 0; c < BoardGeometry::kColumns; ++c)
            board.Cell(c, row) = BallFromText(cells.c_str() + 2 * c);
        ++row;
    }
}

// The marked cells as "c,r" strings in cell order, for readable failures.
inline std::vector<std::string> MarkedCells(const Board& board) {
    std::vector<std::string> out;
    for (int32_t c = 0; c < BoardGeometry::kColumns; ++c)
        for (int32_t r = 0; r < BoardGeometry::kRows; ++r)
            if (board.IsMarked(c, r)) out.push_back(std::to_string(c) + "," + std::to_string(r));
    return out;
}

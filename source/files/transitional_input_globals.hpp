// Transitional: the one process-wide input state and its fields under their
// old global names, until every reader is handed the state it works with.
// Included only at the end of files/input_state.hpp.
#pragma once

extern input_state process_input;
inline auto& pmin_source = process_input.pmin_source;
inline auto& input_file_pmins = process_input.input_file_pmins;
inline auto& input_line_number = process_input.input_line_number;

# Register profiles of the simulated devices: for each model of the sample configuration
# (examples/TKRconfig.xml) the registers of a plausible device of its description. devsim serves
# the profile of the model it serves (devsim --profile FILE reads another file instead); a model
# without a profile gets registers made up from its description.
#
# Values are in each register's own steps, as the device sends them; the configuration's divider
# makes the shown values of them (15000 tenths of a milliampere are 1500.0 mA).
#
#   model 0xID NAME              starts the profile of the model with that id
#   signed [CODE] ...            registers that hold signed numbers (before their values)
#   [CODE] = N                   a register's value at start
#   keep [CODE] within A B       set commands for the register are held between A and B
#   follow [CODE] to A ...       a measured value that moves towards A, a step every 250 ms:
#       minus B                    towards A - B
#       times G                    scaled by G
#       within M                   held between -M and M
#       cap C                      never above C
#       while [CODE] has 0xMASK    only while all these bits are set, and otherwise
#       else R                     towards R (without it, it stays where it is)
#       rate F                     covering the share F (0 < F <= 1, default 1) of the distance
#       noise N                    wandering up to N steps either way around that (devsim only)
#
# N, A, B, C and R are a whole number (decimal, or hexadecimal with 0x) or a register ([0100]).

model 0x0016 TLD-1500
signed [0400] [0401] [0402] [0403] [0404] [0500] [0501] [0502] [0801] [0802]

# Laser current, in tenths of a milliampere: 0 to 1500.0 mA, set to 500.0 mA, limited to
# 1200.0 mA. The diode carries the set current, never more than the limit, while the laser runs.
[0101] = 0
[0102] = 15000
[0100] = 5000
[0104] = 12000
[0103] = 0
keep [0100] within [0101] [0102]
keep [0104] within [0101] [0102]
follow [0103] to [0100] cap [0104] while [0700] has 0x0002 else 0 rate 0.35 noise 3

# Pulse frequency in Hz: 10 Hz up to 50000 Hz (the Frequency limit's top), set to 1000 Hz,
# limited to 20000 Hz.
[0201] = 10
[0202] = 50000
[0200] = 1000
[0203] = 20000
keep [0200] within [0201] [0202]
keep [0203] within [0201] 50000

# Pulse duration, in tenths of a microsecond: 0.5 us to 500.0 us, set to 10.0 us.
[0301] = 5
[0302] = 5000
[0300] = 100
keep [0300] within [0301] [0302]

# TEC temperature, in hundredths of a degree Celsius: 15.00 to 40.00, set to 20.00, limited
# to 35.00. The diode mount follows the set-point while the TEC runs and goes back to an ambient
# 25.00 otherwise.
[0401] = 1500
[0402] = 4000
[0400] = 2000
[0404] = 3500
[0403] = 2500
keep [0400] within [0401] [0402]
keep [0404] within 0 [0402]
follow [0403] to [0400] while [0A1A] has 0x0002 else 2500 rate 0.06 noise 2

# Offset of the monitor photodiode's signal, in tenths of a millivolt: -500.0 mV to 500.0 mV,
# set to -15.0 mV.
[0501] = -5000
[0502] = 5000
[0500] = -150
keep [0500] within [0501] [0502]

# Calibration coefficients, in thousandths: 1.000 each, within their calibration ranges.
[0600] = 1000
[0601] = 1000
keep [0600] within 500 1500
keep [0601] within 900 1100

# Laser state (internal trigger on, laser off), no error bits, TEC off.
[0700] = 0x0008
[0701] = 0x0000
[0A1A] = 0x0000

# Supply voltage in hundredths of a volt: 12 V, a little lower while the laser runs.
[0800] = 1201
follow [0800] to 1195 while [0700] has 0x0002 else 1201 rate 0.5 noise 2

# Board temperature in tenths of a degree Celsius: 30.0, slowly warmer while the laser runs;
# its alarm at 60.0, within the alarm's 20 to 80.
[0801] = 300
follow [0801] to 330 while [0700] has 0x0002 else 300 rate 0.02 noise 1
[0802] = 600
keep [0802] within 200 800

model 0x0021 TEC-200
signed [0400] [0401] [0402] [0403] [0410]

# Temperature, in hundredths of a degree Celsius: -10.00 to 60.00, set to 15.00. The load
# follows the set-point while the TEC runs and goes back to an ambient 25.00 otherwise.
[0401] = -1000
[0402] = 6000
[0400] = 1500
[0403] = 2500
keep [0400] within [0401] [0402]
follow [0403] to [0400] while [0A1A] has 0x0002 else 2500 rate 0.05 noise 2

# TEC current, in hundredths of an ampere: driven by the temperature error, at most 4.00 A
# either way (below zero it cools), none while the TEC is off.
[0410] = 0
follow [0410] to [0400] minus [0403] times 0.4 within 400 while [0A1A] has 0x0002 else 0 rate 0.5 noise 1

[0A1A] = 0x0000

-- Starts Quillery's connector inside the running DaVinci Resolve. Run by Resolve's own script
-- runner (fuscript -l lua connect.lua); prints one outcome on standard output:
--   no-resolve  Resolve cannot be reached (not running, or external scripting is off)
--   no-menu     Resolve runs but has no Fusion scripting object yet (still starting)
--   no-item     no connector script Quillery.py in a Utility scripts folder Resolve lists
--   clicked     the connector script was started inside Resolve
-- A scripting failure ends the program with an error, so the runner exits non-zero.

local resolve = bmd and bmd.scriptapp("Resolve")
if not resolve then
    print("no-resolve")
    return
end

local fusion = resolve:Fusion()
if not fusion then
    print("no-menu")
    return
end

local function exists(path)
    local file = io.open(path, "r")
    if file then
        file:close()
        return true
    end
    return false
end

-- Resolve lists the per-user Utility scripts before the system-wide ones.
local folders = {}
local home = os.getenv("HOME")
if home and home ~= "" then
    folders[#folders + 1] = home .. "/.local/share/DaVinciResolve/Fusion/Scripts/Utility/"
end
folders[#folders + 1] = "/opt/resolve/Fusion/Scripts/Utility/"

for _, folder in ipairs(folders) do
    local script = folder .. "Quillery.py"
    if exists(script) then
        fusion:RunScript(script)
        print("clicked")
        return
    end
end
print("no-item")

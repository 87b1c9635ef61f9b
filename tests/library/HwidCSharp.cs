// The documented C# declarations in use: the HWID, the version, the record, the mask of changed
// facts and a code's name.
using System;
using System.Runtime.InteropServices;
using System.Text;

static class HwidCSharp
{
    static int Main()
    {
        var error = new TarnikHWID.Error { message = new byte[TarnikHWID.MessageSize] };
        var hwid = new byte[TarnikHWID.BufferSize];
        int code = TarnikHWID.tarnik_hwid_get(hwid, (UIntPtr)hwid.Length, ref error);
        if (code != TarnikHWID.OK) {
            Console.WriteLine("failed " + code + " " + error.Message);
            return 1;
        }
        Console.WriteLine(Encoding.ASCII.GetString(hwid, 0, 32));
        Console.WriteLine(Marshal.PtrToStringAnsi(TarnikHWID.tarnik_hwid_version()));
        if (TarnikHWID.tarnik_hwid_get(hwid, (UIntPtr)32, ref error) != TarnikHWID.E_BUFFER_TOO_SMALL)
            return 2;
        IntPtr json;
        if (TarnikHWID.tarnik_hwid_record(out json, ref error) != TarnikHWID.OK || json == IntPtr.Zero)
            return 3;
        int length = 0;
        while (Marshal.ReadByte(json, length) != 0)
            ++length;
        var record = new byte[length];
        Marshal.Copy(json, record, 0, length);
        TarnikHWID.tarnik_hwid_free(json);
        IntPtr compared;
        code = TarnikHWID.tarnik_hwid_against(record, (UIntPtr)record.Length, out compared, ref error);
        TarnikHWID.tarnik_hwid_free(compared);
        if (code != TarnikHWID.OK)
            return 4;
        uint changed;
        if (TarnikHWID.tarnik_hwid_against_facts(record, (UIntPtr)record.Length, out changed, ref error) != TarnikHWID.OK
            || changed != 0)
            return 5;
        if (TarnikHWID.tarnik_hwid_compare_facts(record, (UIntPtr)record.Length, new byte[] { 0x7B }, (UIntPtr)1,
                out changed, ref error) != TarnikHWID.E_RECORD || !error.Message.StartsWith("the new record "))
            return 6;
        Console.WriteLine(Marshal.PtrToStringAnsi(TarnikHWID.tarnik_hwid_code_name(TarnikHWID.E_NO_ADAPTER)));
        return 0;
    }
}

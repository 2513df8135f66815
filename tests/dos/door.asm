; A door adding ads to one ad file as a DOS door does, in one of three styles:
;   DOOR A count file days spread 0      per ad: open, seek to the end, write, close
;   DOOR S count file days spread pause  one open for a caller's session, an ad every pause
;                                        hundredths of a second, each committed, then a close
;   DOOR L count file days spread 0      as A, and after each ad LiveAdCount in STATS.DAT
;                                        raised by one in a read-modify-write, under the DOS
;                                        record lock when there is one
; Ad n (from 0) holds n at bytes 0 to 3, "DOOR" at 4 to 7, byte i = (7n + i) mod 256 after
; that, and DaysLeft = days + n mod spread at 413. D:\RESULT.TXT gets WRITTEN n, RETRIES n
; (opens that failed and were tried again), LOCK code (the first lock call's error, 0 when it
; locked, 65535 when none was made), and ERROR step code when the door had to stop.

%include "dos.inc"

stats_name      db      'STATS.DAT', 0
written_word    db      'WRITTEN', 0
retries_word    db      'RETRIES', 0
lock_word       db      'LOCK', 0
error_word      db      'ERROR ', 0
open_step       db      'open', 0
seek_step       db      'seek', 0
write_step      db      'write', 0
commit_step     db      'commit', 0
stats_step      db      'stats', 0

style           db      0
count           dd      0
days            dd      0
spread          dd      0
pause_length    dd      0
written         dd      0
retries         dd      0
lock_code       dd      65535
locked          db      0
handle          dw      0
stats_handle    dw      0
file_name       times 16 db 0
stats           times 6 db 0
ad              times 432 db 0

start:
        call    open_result
        mov     si, 81h
        call    skip_blanks
        lodsb
        mov     [style], al
        call    parse_number
        mov     [count], eax
        mov     di, file_name
        call    parse_word
        call    parse_number
        mov     [days], eax
        call    parse_number
        mov     [spread], eax
        call    parse_number
        mov     [pause_length], eax
        cmp     byte [style], 'S'
        je      session
.ad:    mov     eax, [written]
        cmp     eax, [count]
        jae     done
        call    make_ad
        call    append_ad
        cmp     byte [style], 'L'
        jne     .counted
        call    raise_live_ad_count
.counted:
        inc     dword [written]
        jmp     .ad

; One open for all the ads, as a caller's session holds the file.
session:
        mov     dx, file_name
        mov     al, 2
        call    open_retrying
        mov     [handle], ax
.ad:    mov     eax, [written]
        cmp     eax, [count]
        jae     .close
        test    eax, eax
        jz      .now
        mov     ecx, [pause_length]
        call    pause_hundredths
.now:   call    make_ad
        call    write_at_end
        mov     ah, 68h
        mov     bx, [handle]
        int     21h
        mov     si, commit_step
        jc      fail
        inc     dword [written]
        jmp     .ad
.close: mov     ah, 3Eh
        mov     bx, [handle]
        int     21h
        jmp     done

done:   call    report
        mov     al, 0
        jmp     finish

; Ends the door: the step at SI and the DOS code in AX, then what was done.
fail:   push    ax
        push    si
        mov     si, error_word
        call    put_text
        pop     si
        call    put_text
        pop     ax
        movzx   eax, ax
        call    put_number
        call    put_crlf
        call    report
        mov     al, 1
        jmp     finish

report: mov     si, written_word
        call    put_text
        mov     eax, [written]
        call    put_number
        call    put_crlf
        mov     si, retries_word
        call    put_text
        mov     eax, [retries]
        call    put_number
        call    put_crlf
        mov     si, lock_word
        call    put_text
        mov     eax, [lock_code]
        call    put_number
        jmp     put_crlf

; The ad numbered [written].
make_ad:
        mov     eax, [written]
        mov     [ad], eax
        mov     dword [ad + 4], 'DOOR'
        imul    eax, eax, 7
        add     al, 8
        mov     di, ad + 8
        mov     cx, 432 - 8
.fill:  mov     [di], al
        inc     al
        inc     di
        loop    .fill
        mov     eax, [written]
        xor     edx, edx
        div     dword [spread]
        add     edx, [days]
        mov     [ad + 413], dx
        ret

; Open, seek to the end, write, close: what a door does for each ad it takes.
append_ad:
        mov     dx, file_name
        mov     al, 2
        call    open_retrying
        mov     [handle], ax
        call    write_at_end
        mov     ah, 3Eh
        mov     bx, [handle]
        int     21h
        ret

write_at_end:
        mov     ax, 4202h
        mov     bx, [handle]
        xor     cx, cx
        xor     dx, dx
        int     21h
        mov     si, seek_step
        jc      fail
        mov     ah, 40h
        mov     bx, [handle]
        mov     cx, 432
        mov     dx, ad
        int     21h
        mov     si, write_step
        jc      fail
        cmp     ax, 432
        mov     ax, 101                 ; a short write, as on a full disk
        jne     fail
        ret

; AX: the handle of the file named at DX, opened in mode AL; a refused open is tried again
; 60 ms later, up to a thousand times.
open_retrying:
        push    cx
        mov     cx, 1000
        mov     bl, al
.try:   mov     ah, 3Dh
        mov     al, bl
        int     21h
        jnc     .open
        inc     dword [retries]
        push    ecx
        mov     ecx, 6
        call    pause_hundredths
        pop     ecx
        loop    .try
        mov     si, open_step
        jmp     fail
.open:  pop     cx
        ret

; LiveAdCount + 1, read, changed and written back with no lock from the night's side.
raise_live_ad_count:
        mov     dx, stats_name
        mov     al, 2
        call    open_retrying
        mov     [stats_handle], ax
        call    lock_stats
        mov     ah, 3Fh
        mov     bx, [stats_handle]
        mov     cx, 6
        mov     dx, stats
        int     21h
        mov     si, stats_step
        jc      fail
        cmp     ax, 6
        mov     ax, 100                 ; a short read
        jne     fail
        mov     ax, 4200h
        mov     bx, [stats_handle]
        xor     cx, cx
        xor     dx, dx
        int     21h
        inc     word [stats + 2]
        mov     ah, 40h
        mov     bx, [stats_handle]
        mov     cx, 6
        mov     dx, stats
        int     21h
        mov     si, stats_step
        jc      fail
        mov     al, 1
        call    lock_call
        mov     ah, 3Eh
        mov     bx, [stats_handle]
        int     21h
        ret

; The DOS record lock on the six bytes, kept for the update when DOS gives it.
lock_stats:
        mov     byte [locked], 0
        mov     al, 0
        call    lock_call
        jc      .refused
        mov     byte [locked], 1
        xor     ax, ax
.refused:
        cmp     dword [lock_code], 65535
        jne     .done
        movzx   eax, ax
        mov     [lock_code], eax
.done:  ret

; Int 21h 5Ch with AL (0 lock, 1 unlock) on STATS.DAT's bytes 0 to 5; unlock only when locked.
lock_call:
        cmp     al, 1
        jne     .call
        cmp     byte [locked], 1
        jne     .done
.call:  mov     ah, 5Ch
        mov     bx, [stats_handle]
        xor     cx, cx
        xor     dx, dx
        xor     si, si
        mov     di, 6
        int     21h
.done:  ret
